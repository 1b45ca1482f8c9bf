// Language files applied to a form and its components; property helpers.
#include "ClientFolder.h"
#include "TestMain.h"
#include "controls/LibRTTI.h"
#include "forms/QVForm.h"
#include "localisation/LanguageController.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <fstream>

using namespace zentar;

namespace {

// A small form with the kinds of components language files address.
struct TestForm {
    // Must be declared first. The pointer members below are initialised with &form as their
    // parent, so form has to be constructed before them, and it deletes every child when it is
    // destroyed.
    QWidget form;
    QLabel* label = new QLabel("原文", &form);
    QComboBox* combo = new QComboBox(&form);
    QListWidget* list = new QListWidget(&form);
    QTreeWidget* tree = new QTreeWidget(&form);
    QPlainTextEdit* memo = new QPlainTextEdit(&form);
    // grpHead is excluded in the test while lblInGroup, its child, is still loaded. This shows
    // that excluding a component does not stop the reader from reaching the components it owns.
    QGroupBox* group = new QGroupBox("组", &form);
    QLabel* inGroup = new QLabel("组内", group);
    TestForm()
    {
        form.setObjectName("frmTest");
        label->setObjectName("lblName");
        combo->setObjectName("cboTJ003");
        combo->addItems({"1.分类", "2.品号"});
        combo->setCurrentIndex(1);
        list->setObjectName("lvKinds");
        list->addItems({"a", "b"});
        tree->setObjectName("tvMenu");
        tree->setColumnCount(1);
        // kFile's Items_1 is expected to land on this child. So items are counted through the
        // tree, with the root as 0.
        auto* root = new QTreeWidgetItem(tree, QStringList{"root"});
        new QTreeWidgetItem(root, QStringList{"child"});
        memo->setObjectName("memNote");
        group->setObjectName("grpHead");
        inGroup->setObjectName("lblInGroup");
    }
};

// Declared GB2312 and written to disk as code page 936 bytes. It holds an unknown attribute, a
// dotted path (Font.Name), item and line indexes, a duplicate lblName element of which only the
// first is used, an excluded group, and a message key.
const char* kFile = R"(<?xml version="1.0" encoding="GB2312"?>
<frmTest Caption="员工限销商品">
  <lblName Caption="员工" Hint="员工代号" Font.Name="Tahoma" NoSuchProperty="x"/>
  <cboTJ003 Items_0="1.Category" Items_1="2.Item"/>
  <lvKinds Items_0.Caption="first"/>
  <tvMenu Items_1.Text="second node" Columns_0.Caption="Menu"/>
  <memNote Lines_2="third line"/>
  <grpHead Caption="not applied"/>
  <lblInGroup Caption="applied"/>
  <lblName Caption="the second element is not used"/>
  <sFailedSave Msg="保存失败"/>
</frmTest>
)";

// A message key that is also the name of a component: the component's
// element comes first and holds no message.
const char* kMessages = R"(<?xml version="1.0" encoding="UTF-8"?>
<TfrmMessages>
  <sCompany Caption="a label named like the key"/>
  <Texts>
    <sCompany Msg="公司"/>
    <sCompany Msg="the second message is not used"/>
  </Texts>
  <sEmpty Msg=""/>
</TfrmMessages>
)";

}  // namespace

class TstLanguage : public QObject {
    Q_OBJECT
    test::ClientFolder client;

    void UseClient(const std::string& uiCodePage) { client.Use(uiCodePage); }

private slots:
    // TfrmBroken has an unclosed element so that parsing fails. TfrmMessages is written as its
    // UTF-8 text, matching its own declaration.
    void initTestCase()
    {
        SetACP(936);
        test::WriteFile(client.ClientPath("MultiLanguage/CHS/TfrmTest.Lng"), Utf8ToAnsi(kFile, 936));
        test::WriteFile(client.ClientPath("MultiLanguage/CHS/TfrmBroken.Lng"), "<frmTest Caption=\"x\"><unclosed></frmTest>");
        test::WriteFile(client.ClientPath("MultiLanguage/CHS/TfrmMessages.Lng"), kMessages);
    }
    // Runs before every test, so a test that switches the client's code page does not affect the
    // next one.
    void init() { UseClient("936"); }

    // There is a CHS folder for 936. The 950 row gets no folder because this client has no CHT
    // folder, and 1252 has none. LanguageName maps 437 to ENG regardless of the client.
    void languageFolderFollowsTheInterfaceCodePage_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QString>("folder");
        QTest::newRow("GB") << "936" << "CHS";
        QTest::newRow("Big5 folder missing") << "950" << "";
        QTest::newRow("Western") << "1252" << "";
    }
    void languageFolderFollowsTheInterfaceCodePage()
    {
        QFETCH(QString, codePage);
        QFETCH(QString, folder);
        UseClient(codePage.toStdString());
        QString dirName = QString::fromStdString(LangDir(TDesignType::dtClient));
        // Emptiness is compared first, so a missing folder fails clearly before endsWith is tried.
        QCOMPARE(dirName.isEmpty(), folder.isEmpty());
        if (!folder.isEmpty())
            QVERIFY(dirName.endsWith("MultiLanguage/" + folder + "/"));
        QCOMPARE(QString::fromStdString(LanguageName("437")), QString("ENG"));
    }

    void fileIsAppliedToTheFormAndWhatItOwns()
    {
        TestForm f;
        TQvLangController c;
        // The surrounding spaces in " grpHead " are expected to be ignored: the test checks that
        // the group is excluded.
        c.SetExcludeControls({" grpHead "});
        int before = 0, after = 0;
        c.BeforeLoadComponent = [&](QObject*, pugi::xml_node) { ++before; };
        c.AfterLoadComponent = [&](QObject*, pugi::xml_node) { ++after; };
        c.SetLangPackageName("TfrmTest");
        // With a package name set, FileName resolves inside the current language folder.
        QVERIFY(QFile::exists(QString::fromStdString(c.FileName())));
        c.SetActive(true);
        QVERIFY(c.Active());
        c.Reader().Load(&f.form);

        QCOMPARE(f.form.windowTitle(), QString::fromUtf8("员工限销商品"));
        QCOMPARE(f.label->text(), QString::fromUtf8("员工"));  // the first element of that tag only
        QCOMPARE(f.label->toolTip(), QString::fromUtf8("员工代号"));
        QCOMPARE(f.label->font().family(), QString("Tahoma"));
        QCOMPARE(f.combo->itemText(0), QString("1.Category"));
        QCOMPARE(f.combo->itemText(1), QString("2.Item"));
        QCOMPARE(f.combo->currentIndex(), 1);  // the selection stays
        QCOMPARE(f.list->item(0)->text(), QString("first"));
        QCOMPARE(f.tree->topLevelItem(0)->child(0)->text(0), QString("second node"));
        QCOMPARE(f.tree->headerItem()->text(0), QString("Menu"));
        // The memo was empty, so Lines_2 pads it with two empty lines before the third.
        QCOMPARE(f.memo->toPlainText(), QString("\n\nthird line"));  // a list grows to the index
        QCOMPARE(f.group->title(), QString::fromUtf8("组"));       // excluded
        QCOMPARE(f.inGroup->text(), QString("applied"));            // what it owns is not
        // Every before-load callback must be matched by an after-load callback.
        QCOMPARE(before, 8);
        QCOMPARE(after, before);
    }

    void itemIndexBeyondTheListGrowsIt()
    {
        TestForm f;
        TQvLangController c;
        // Items_9 grows the combo to ten items, filling the gap with empty texts. The negative
        // index is ignored. The selection stays at 1.
        c.SetXMLText({R"(<x><cboTJ003 Items_9="ten" Items_-1="never"/></x>)"});
        // Text given with SetXMLText has no file behind it, so FileName stays empty.
        QVERIFY(c.FileName().empty());
        c.SetActive(true);
        c.Reader().Load(&f.form);
        QCOMPARE(f.combo->count(), 10);
        QCOMPARE(f.combo->itemText(9), QString("ten"));
        QCOMPARE(f.combo->itemText(5), QString());
        QCOMPARE(f.combo->currentIndex(), 1);
    }

    // Activation fails when there is no package name, a file is missing, a file is malformed or
    // its encoding is not supported. Each failure throws a LanguageControllerError with its own
    // message and leaves the controller inactive.
    void errorsOfTheController()
    {
        TQvLangController c;
        auto message = [&] {
            try {
                c.SetActive(true);
            } catch (const LanguageControllerError& e) {
                return e.Message();
            }
            return std::string("activated");
        };
        QCOMPARE(message(), std::string("Cannot Find File !"));
        // Reader() throws while the controller is inactive. The second call catches the exception
        // to check its message.
        QVERIFY_THROWS_EXCEPTION(LanguageControllerError, c.Reader());
        try {
            c.Reader();
        } catch (const LanguageControllerError& e) {
            QCOMPARE(e.Message(), std::string("No active LanguageController!"));
        }
        c.SetLangPackageName("TfrmBroken");
        // A parse failure reports the parser's own reason, which names an offset.
        QVERIFY(message().find("offset") != std::string::npos);  // the parser's reason
        QVERIFY(!c.Active());
        c.SetLangPackageName("TfrmMissing");
        QVERIFY(message().find("Cannot Find File") != std::string::npos);
        c.SetXMLText({R"(<?xml version="1.0" encoding="EBCDIC"?><x/>)"});
        QVERIFY(message().find("Unsupported encoding") != std::string::npos);
    }

    void noLanguageForAWesternInterface()
    {
        UseClient("1252");
        TestForm f;
        TQvLangController c;
        c.SetLangPackageName("TfrmTest");
        // A Western interface has no language folder, so the resolved name is not an existing file
        // and nothing is loaded.
        QVERIFY(!QFile::exists(QString::fromStdString(c.FileName())));
        QCOMPARE(f.label->text(), QString::fromUtf8("原文"));
    }

    void messagesByKey()
    {
        // GetLangMsg returns bytes in the ANSI code page, so AnsiToUtf8 turns them back before
        // comparing.
        QCOMPARE(AnsiToUtf8(GetLangMsg(TDesignType::dtClient, "TfrmTest", "sFailedSave", "default")),
                 std::string("保存失败"));
        // A missing key, a missing file and a malformed file all fall back to the default given by
        // the caller.
        QCOMPARE(GetLangMsg(TDesignType::dtClient, "TfrmTest", "sMissingKey", "default"), std::string("default"));
        QCOMPARE(GetLangMsg(TDesignType::dtClient, "TfrmNone", "sFailedSave", "default"), std::string("default"));
        QCOMPARE(GetLangMsg(TDesignType::dtClient, "TfrmBroken", "sFailedSave", "default"), std::string("default"));
    }

    void messageIsTheFirstElementThatHasOne_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("after an element without one") << "sCompany" << QString::fromUtf8("公司");
        QTest::newRow("empty message") << "sEmpty" << QString();
        // Texts names an element that has no Msg attribute, so the default is returned.
        QTest::newRow("a component, no message") << "Texts" << "default";
    }
    void messageIsTheFirstElementThatHasOne()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        std::string got = GetLangMsg(TDesignType::dtClient, "TfrmMessages", key.toStdString(), "default");
        QCOMPARE(QString::fromStdString(AnsiToUtf8(got)), text);
    }

    // Without a language folder no language file is read, in particular not
    // one that happens to lie in the working directory.
    void noLanguageFolderReadsNothingFromTheWorkingDirectory()
    {
        // A temporary directory becomes the working directory, holding a file that a lookup by
        // bare name would find.
        QTemporaryDir cwd;
        test::WriteFile(cwd.filePath("TfrmTest.Lng"), Utf8ToAnsi(kFile, 936));
        const QString previous = QDir::currentPath();
        // Restores the working directory even when a check fails and returns early.
        auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        QVERIFY(QDir::setCurrent(cwd.path()));
        UseClient("950");  // no CHT folder in this client
        QVERIFY(LangDir(TDesignType::dtClient).empty());

        QCOMPARE(GetLangMsg(TDesignType::dtClient, "TfrmTest", "sFailedSave", "default"), std::string("default"));
        TQvLangController c;
        c.SetLangPackageName("TfrmTest");
        QCOMPARE(c.FileName(), std::string());
        QVERIFY_THROWS_EXCEPTION(LanguageControllerError, c.SetActive(true));
        QVERIFY(!c.Active());

        // A form applying its class chain's files: a Western interface has no
        // language folder at all.
        UseClient("1252");
        // This file must be ignored: the window title is expected to stay "kept".
        test::WriteFile(cwd.filePath("TQVForm.Lng"), R"(<x Caption="from the working directory"/>)");
        TQVForm form;
        form.setWindowTitle("kept");
        form.ApplyLanguage(&form);
        QCOMPARE(form.windowTitle(), QString("kept"));
    }

    void shippedLanguageFilesAgree()
    {
        // Every shipped file parses, and the three languages name the same
        // elements and attributes, so no text is missing in one of them.
        QDir root(SHIPPED_LANGUAGES);
        QStringList files = QDir(root.filePath("CHS")).entryList({"*.Lng"}, QDir::Files, QDir::Name);
        // Requiring two known files makes an empty or wrong directory fail. Without this check, a
        // loop over no files would pass.
        QVERIFY(files.contains("TfrmBase.Lng") && files.contains("TdmSingle.Lng"));
        for (const char* lang : {"CHT", "ENG"})
            QCOMPARE(QDir(root.filePath(lang)).entryList({"*.Lng"}, QDir::Files, QDir::Name), files);
        // Lists the root's attributes as "@name" and each child's attributes as "child.attr", in
        // document order. Comparing the lists therefore checks the order as well as the names. A
        // file that cannot be opened gives an empty list, which the CHS check below rejects.
        auto shape = [&](const QString& file) {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            pugi::xml_document doc;
            LoadLanguageDocument(doc, f.readAll().toStdString());
            QStringList names;
            for (pugi::xml_attribute a : doc.document_element().attributes())
                names << QString("@%1").arg(a.name());
            for (pugi::xml_node n : doc.document_element().children())
                for (pugi::xml_attribute a : n.attributes())
                    names << QString("%1.%2").arg(n.name(), a.name());
            return names;
        };
        for (const QString& file : files) {
            QStringList chs = shape(root.filePath("CHS/" + file));
            QVERIFY2(!chs.isEmpty(), qPrintable(file));
            QCOMPARE(shape(root.filePath("CHT/" + file)), chs);
            QCOMPARE(shape(root.filePath("ENG/" + file)), chs);
        }
    }

    // Property names are matched without regard to case. A null object or an unknown name yields
    // false or tkUnknown. Setting an unknown property is silently ignored, and a widget with no
    // object name has an empty ComponentName.
    void propertiesByName()
    {
        QLabel label("x");
        QVERIFY(HasProperty(&label, "Caption"));
        QVERIFY(HasProperty(&label, "ENABLED"));
        QVERIFY(!HasProperty(&label, "DataField"));
        QVERIFY(!HasProperty(nullptr, "Caption"));
        QCOMPARE(GetPropKind(&label, "Caption"), int(tkWString));
        QCOMPARE(GetPropKind(&label, "Enabled"), int(tkEnumeration));
        QCOMPARE(GetPropKind(&label, "Font"), int(tkClass));
        QCOMPARE(GetPropKind(&label, "Nothing"), int(tkUnknown));
        // String properties take and return ANSI bytes, so the text is converted going in and
        // coming out.
        SetStrPropByName(&label, "Caption", Utf8ToAnsi("员工"));
        QCOMPARE(label.text(), QString::fromUtf8("员工"));
        QCOMPARE(AnsiToUtf8(GetStrPropByName(&label, "Caption")), std::string("员工"));
        SetOrdPropByName(&label, "Enabled", 0);
        QCOMPARE(GetOrdPropByName(&label, "Enabled"), int64_t(0));
        SetStrPropByName(&label, "Nothing", "ignored");  // no error
        QCOMPARE(ComponentName(&label), std::string());
    }

    // A dotted path walks into sub-objects such as Font. A Height of -13 comes out as a pixel size
    // of 13, and a style is given in set syntax. The call returns false for an unknown part of the
    // path or a null object. For an enum, an identifier given as text becomes its number, and text
    // for a number is trimmed first.
    void propertyPaths()
    {
        QLabel label("x");
        QVERIFY(SetPropertyByPath(&label, "Font.Name", Variant("Tahoma")));
        QCOMPARE(label.font().family(), QString("Tahoma"));
        QVERIFY(SetPropertyByPath(&label, "Font.Height", Variant(-13)));
        QCOMPARE(label.font().pixelSize(), 13);
        QVERIFY(SetPropertyByPath(&label, "Font.Style", Variant("[fsBold]")));
        QVERIFY(label.font().bold());
        QVERIFY(!SetPropertyByPath(&label, "Font.Nothing", Variant("x")));
        QVERIFY(!SetPropertyByPath(&label, "Nothing.Name", Variant("x")));
        QVERIFY(!SetPropertyByPath(&label, "Nothing", Variant("x")));
        QVERIFY(!SetPropertyByPath(nullptr, "Caption", Variant("x")));

        QLineEdit edit;
        QVERIFY(SetPropertyByPath(&edit, "echoMode", Variant("Password")));  // an identifier becomes its number
        QCOMPARE(edit.echoMode(), QLineEdit::Password);
        QVERIFY(!SetPropertyByPath(&edit, "echoMode", Variant("NoSuchMode")));
        QSpinBox spin;
        QVERIFY(SetPropertyByPath(&spin, "value", Variant(" 12 ")));  // a number given as text is trimmed
        QCOMPARE(spin.value(), 12);
        QVERIFY(!SetPropertyByPath(&spin, "value", Variant("twelve")));
        QVERIFY(SetPropertyByPath(&spin, "value", Variant(7)));
        QCOMPARE(spin.value(), 7);
        QVERIFY(SetPropertyByPath(&edit, "Enabled", Variant(false)));
        QVERIFY(!edit.isEnabled());
    }
};

ZENTAR_TEST_MAIN(TstLanguage)
#include "tst_language.moc"
