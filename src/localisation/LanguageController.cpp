/*
 * Loads translation documents and applies them to a running object tree. LangDir picks the folder
 * from the configured installation path and interface code page, and LoadLanguageDocument turns
 * the bytes into UTF-8 and parses them. TLanguageController owns the parsed document and the
 * TLangReader built on it, and both exist only while it is active. TLangReader::Load walks a
 * component and everything it owns, matching objects to elements by name. Each attribute is a
 * dotted property path that TComponentRead::Apply follows through objects, list items, tree nodes
 * and columns before setting the text.
 */
#include "LanguageController.h"

#include "controls/LibRTTI.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "runtime/MarshalINI.h"

#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace zentar {

LanguageControllerError::~LanguageControllerError() = default;

namespace {

bool IsDir(const std::string& p)
{
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

bool IsFile(const std::string& p)
{
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

// A file that cannot be opened raises the same error that a missing file name raises at
// activation.
std::string ReadBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw LanguageControllerError("Cannot Find File " + file + "!");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first element of that tag in document order.
pugi::xml_node FirstElement(const pugi::xml_node& root, const std::string& tag)
{
    return root.find_node([&](pugi::xml_node n) { return n.type() == pugi::node_element && tag == n.name(); });
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The place a path walk has reached: an object, or an item inside one.
struct Target {
    // ApplyToTarget checks item, then node, then column, and only then the object, so the first of
    // these that is set decides what receives the text.
    QObject* object = nullptr;
    QTreeWidgetItem* node = nullptr;
    QListWidgetItem* item = nullptr;
    int column = -1;  // a column of a list or tree view
};

// Splits at the first underscore: "Items_3" gives Items, 3 and true, "Font" gives Font, -1 and
// false, and "Items_x" gives Items, -1 and false.
bool SplitIndex(const QString& part, QString& name, int& index)
{
    int u = part.indexOf('_');
    if (u < 0) {
        name = part;
        index = -1;
        return false;
    }
    name = part.left(u);
    bool ok = false;
    index = part.mid(u + 1).toInt(&ok);
    if (!ok)
        index = -1;
    return ok;
}

// Counts in the iterator's order, which runs through every level, so the index is absolute: with
// root A holding A1, then root B, A is 0, A1 is 1 and B is 2. An index past the end gives null.
QTreeWidgetItem* NodeAt(QTreeWidget* tree, int absolute)
{
    int i = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i)
        if (i == absolute)
            return *it;
    return nullptr;
}

// One indexed step ("Items_3", "Columns_1"); false when the walk stays.
bool StepIndexed(Target& t, const QString& name, int n)
{
    // An index out of range still returns true and leaves the target unchanged, so the final
    // property then lands on the list, tree or table itself.
    bool items = name.compare("Items", Qt::CaseInsensitive) == 0;
    bool columns = name.compare("Columns", Qt::CaseInsensitive) == 0;
    if (auto* list = qobject_cast<QListWidget*>(t.object); list && items) {
        if (n >= 0 && n < list->count())
            t.item = list->item(n);
        return true;
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(t.object)) {
        if (items) {
            if (QTreeWidgetItem* node = NodeAt(tree, n))
                t.node = node;
            return true;
        }
        if (columns) {
            if (n >= 0 && n < tree->columnCount())
                t.column = n;
            return true;
        }
    }
    if (auto* table = qobject_cast<QTableWidget*>(t.object); table && columns) {
        if (n >= 0 && n < table->columnCount())
            t.column = n;
        return true;
    }
    // A collection object: Count() and Item(int).
    if (t.object) {
        // Without a Count method the call fails and count stays -1, so the name falls through to
        // the object property lookup below.
        int count = -1;
        if (QMetaObject::invokeMethod(t.object, "Count", Qt::DirectConnection, Q_RETURN_ARG(int, count)) && n >= 0 &&
            n < count) {
            QObject* item = nullptr;
            if (QMetaObject::invokeMethod(t.object, "Item", Qt::DirectConnection, Q_RETURN_ARG(QObject*, item),
                                          Q_ARG(int, n)) &&
                item)
                t.object = item;
            return true;
        }
        if (count >= 0)
            return true;  // beyond the collection: the walk stays where it is
    }
    // Anything else: the index is dropped and the name is an object property.
    QObject* next = GetObjectPropByName(t.object, name.toStdString());
    if (!next)
        return false;
    t.object = next;
    return true;
}

void SetLine(QObject* c, const std::string& prop, int n, const QString& value)
{
    if (n < 0)
        return;
    QStringList lines;
    GetStringsProperty(c, prop, lines);
    while (lines.size() <= n)
        lines << QString();
    lines[n] = value;
    SetStringsProperty(c, prop, lines);
}

void ApplyToTarget(Target& t, QObject* component, const QString& lastPart, const QString& value)
{
    QString name;
    int n = -1;
    SplitIndex(lastPart, name, n);
    std::string prop = name.toStdString();
    // A list item or tree node takes only Caption or Text, and a node's text goes to its first
    // column; a column takes only Caption, as its header text.
    if (t.item) {
        if (name.compare("Caption", Qt::CaseInsensitive) == 0 || name.compare("Text", Qt::CaseInsensitive) == 0)
            t.item->setText(value);
        return;
    }
    if (t.node) {
        if (name.compare("Text", Qt::CaseInsensitive) == 0 || name.compare("Caption", Qt::CaseInsensitive) == 0)
            t.node->setText(0, value);
        return;
    }
    if (t.column >= 0) {
        if (name.compare("Caption", Qt::CaseInsensitive) != 0)
            return;
        if (auto* tree = qobject_cast<QTreeWidget*>(t.object))
            tree->headerItem()->setText(t.column, value);
        else if (auto* table = qobject_cast<QTableWidget*>(t.object)) {
            auto* h = table->horizontalHeaderItem(t.column);
            // A table column may have no header item yet; one is created, and the table takes
            // ownership of it.
            if (!h)
                table->setHorizontalHeaderItem(t.column, h = new QTableWidgetItem);
            h->setText(value);
        }
        return;
    }
    if (HasStringsProperty(t.object, prop)) {
        SetLine(t.object, prop, n, value);  // a line; without a valid index nothing happens
        return;
    }
    if (t.object == component && n >= 0) {
        // An indexed name on the component itself that is no list: its object property.
        if (QObject* o = GetObjectPropByName(component, prop))
            SetPropertyByPath(o, "Text", Variant(Utf8ToWide(value.toStdString())));
        return;
    }
    SetPropertyByPath(t.object, prop, Variant(Utf8ToWide(value.toStdString())));
}

}  // namespace

// ---------------------------------------------------------------- directories and documents

std::string LanguageName(const std::string& codePage)
{
    // Any other code page gives an empty name, and LangDir then returns no folder.
    if (codePage == "936")
        return "CHS";
    if (codePage == "950")
        return "CHT";
    if (codePage == "437")
        return "ENG";
    return {};
}

// Reads the client or server configuration on each call. Example: path C:\App with code page 950
// gives C:/App/MultiLanguage/CHT/, which is returned only when that folder exists.
std::string LangDir(TDesignType designType)
{
    std::string base, codePage;
    if (designType == TDesignType::dtClient) {
        TMarshalIniC ini;
        base = ini.ClientPath;
        codePage = ini.UICodePage;
    } else {
        TMarshalIniS ini;
        base = ini.ServerPath;
        codePage = ini.UICodePage;
    }
    std::string lang = LanguageName(codePage);
    if (lang.empty() || base.empty())
        return {};
    for (char& c : base)
        if (c == '\\')
            c = '/';
    if (base.back() != '/')
        base += '/';
    std::string dir = base + "MultiLanguage/" + lang + "/";
    return IsDir(dir) ? dir : std::string();
}

void LoadLanguageDocument(pugi::xml_document& doc, const std::string& bytes)
{
    std::string text = bytes;
    // The byte order mark is dropped first because the declaration pattern must match at the start
    // of the text, after white space.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    // The declaration's encoding governs: GB and Big5 files become UTF-8 first.
    static const std::regex decl(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([A-Za-z0-9_\-]+)["'])", std::regex::icase);
    std::smatch m;
    // Only the first 200 bytes are searched; text without a declaration there is parsed as UTF-8
    // unchanged.
    std::string head = text.substr(0, 200);
    if (std::regex_search(head, m, decl)) {
        std::string enc = UpperAscii(m[1].str());
        unsigned cp = 0;
        if (enc == "GB2312" || enc == "GBK" || enc == "GB18030" || enc == "CP936")
            cp = 936;
        else if (enc == "BIG5" || enc == "BIG-5" || enc == "CP950")
            cp = 950;
        else if (enc == "WINDOWS-1252" || enc == "ISO-8859-1")
            cp = 1252;
        else if (enc != "UTF-8" && enc != "UTF8")
            throw LanguageControllerError("Unsupported encoding " + m[1].str());
        if (cp)
            text = AnsiToUtf8(text, cp);
    }
    // The text is UTF-8 by now, so the encoding is forced and the declaration's encoding name is
    // not used again.
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        throw LanguageControllerError(std::string(r.description()) + " at offset " + std::to_string(r.offset));
}

// ---------------------------------------------------------------- readers

void TComponentRead::ReadAttribute(int index)
{
    // Walks the attributes in document order; an index past the end does nothing.
    int i = 0;
    for (pugi::xml_attribute a : node_.attributes())
        if (i++ == index) {
            Apply(a.name(), Q(a.value()));
            return;
        }
}

void TComponentRead::ReadAttribute(const std::string& name)
{
    if (pugi::xml_attribute a = node_.attribute(name.c_str()))
        Apply(a.name(), Q(a.value()));
}

void TComponentRead::ReadAll()
{
    int count = static_cast<int>(std::distance(node_.attributes_begin(), node_.attributes_end()));
    for (int i = 0; i < count; ++i)
        ReadAttribute(i);
}

void TComponentRead::Apply(const std::string& path, const QString& value)
{
    QStringList parts = QString::fromUtf8(path.c_str()).split('.');
    for (QString& p : parts)
        p = p.trimmed();
    Target t{component_};
    int last = static_cast<int>(parts.size()) - 1;
    for (int i = 0; i < last; ++i) {
        QString name;
        int n;
        // A part without an underscore is an object property to step into.
        bool indexed = parts[i].contains('_');
        if (!indexed) {
            QObject* next = GetObjectPropByName(t.object, parts[i].toStdString());
            if (!next) {
                // A font is a value, not an object: its sub-property is set in place.
                if (i == last - 1 && SetFontPropertyByName(t.object, parts[i].toStdString(),
                                                            parts[last].toStdString(), value))
                    return;
                // Any other part that is not an object ends the walk with nothing set.
                return;
            }
            t.object = next;
            continue;
        }
        bool numeric = SplitIndex(parts[i], name, n);
        bool walkable = numeric && (name.compare("Items", Qt::CaseInsensitive) == 0 ||
                                    name.compare("Columns", Qt::CaseInsensitive) == 0);
        if (!walkable) {
            ApplyToTarget(t, component_, parts[i], value);  // the walk stops: this part is the last
            return;
        }
        if (!StepIndexed(t, name, n))
            return;
    }
    ApplyToTarget(t, component_, parts[last], value);
}

void TCustomComboBoxRead::ReadAll()
{
    auto* combo = qobject_cast<QComboBox*>(component_);
    // Reading the items can move the selection, so the index from before is restored, clamped to
    // the new last item; with no items left that is -1, no selection.
    int index = combo ? combo->currentIndex() : -1;
    TComponentRead::ReadAll();
    if (combo)
        combo->setCurrentIndex(std::min(index, combo->count() - 1));
}

std::unique_ptr<ILangRead> TReaderFactory::Make(QObject* component, pugi::xml_node node)
{
    // Combo boxes get the reader that keeps the selection; every other component gets the plain
    // one.
    if (qobject_cast<QComboBox*>(component))
        return std::make_unique<TCustomComboBoxRead>(component, node);
    return std::make_unique<TComponentRead>(component, node);
}

TLangReader::TLangReader(const pugi::xml_document& doc, QStringList excludeControls, TLoadComponentEvent before,
                         TLoadComponentEvent after)
    : doc_(doc), exclude_(std::move(excludeControls)), before_(std::move(before)), after_(std::move(after))
{
}

bool TLangReader::Excluded(const QString& name) const
{
    // Names match after trimming, regardless of case.
    for (const QString& e : exclude_)
        if (e.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TLangReader::LoadElement(QObject* component, pugi::xml_node node)
{
    // The hooks run before and after each element is read, with the same component and element.
    if (before_)
        before_(component, node);
    TReaderFactory::Make(component, node)->ReadAll();
    if (after_)
        after_(component, node);
}

void TLangReader::Load(QObject* component)
{
    if (!component)
        return;
    auto* widget = qobject_cast<QWidget*>(component);
    // A top-level window that is no menu, or an object declaring DataModule class info, also takes
    // the document element's attributes, before its own named element.
    bool root = (widget && widget->isWindow() && !widget->inherits("QMenu")) || component->metaObject()->indexOfClassInfo("DataModule") >= 0;
    if (root && doc_.document_element())
        LoadElement(component, doc_.document_element());
    QString name = component->objectName();
    // Excluding a name skips only that object's own element; its children are still visited below.
    // Only the first element with that tag anywhere in the document counts.
    if (!name.isEmpty() && !Excluded(name))
        if (pugi::xml_node n = FirstElement(doc_, name.trimmed().toStdString()))
            LoadElement(component, n);
    // Everything the component owns, also below an excluded one.
    const QObjectList children = component->children();
    for (QObject* child : children) {
        auto* w = qobject_cast<QWidget*>(child);
        // Another window owned by this one translates itself; a menu is a
        // window of its own only while it pops up, its texts are the form's.
        if (w && w->isWindow() && !w->inherits("QMenu"))
            continue;
        Load(child);
    }
}

// ---------------------------------------------------------------- controller

TLanguageController::TLanguageController(QObject* owner) : QObject(owner) { setObjectName("LangController"); }
TLanguageController::~TLanguageController() = default;

void TLanguageController::SetFileName(const std::string& fileName)
{
    // The same name changes nothing; a new name closes the document, and the next activation reads
    // the new file.
    if (fileName == fileName_)
        return;
    SetActive(false);
    fileName_ = fileName;
    xmlText_.clear();
}

void TLanguageController::SetXMLText(const QStringList& text)
{
    SetActive(false);
    xmlText_ = text;
    // Non-blank text takes the place of the file and clears its name; blank text leaves the file
    // name, so activation reads the file.
    if (!text.join(QString()).trimmed().isEmpty())
        fileName_.clear();
}

void TLanguageController::SetExcludeControls(const QStringList& names)
{
    exclude_ = names;
    // A live reader gets the new list at once, so it applies to the next Load.
    if (reader_)
        reader_->SetExcludeControls(exclude_);
}

void TLanguageController::SetLangPackageName(const std::string& name)
{
    if (name == packageName_)
        return;
    packageName_ = name;
    // Without a language folder there is no file: a bare name would be read
    // from whatever the working directory happens to be.
    std::string dir = LangDir(DesignType);
    // Example: package Main with folder .../CHS/ gives .../CHS/Main.Lng; with no folder the name
    // is empty, and activation raises the missing-file error.
    SetFileName(dir.empty() ? std::string() : dir + name + ".Lng");
}

bool TLanguageController::Active() const { return doc_ && doc_->document_element(); }

void TLanguageController::SetActive(bool active)
{
    if (active == Active())
        return;
    if (!active) {
        if (BeforeClose)
            BeforeClose(this);
        // The reader holds a reference to the document, so it is released first.
        reader_.reset();
        doc_.reset();
        if (AfterClose)
            AfterClose(this);
        return;
    }
    if (BeforeOpen)
        BeforeOpen(this);
    reader_.reset();
    doc_ = std::make_unique<pugi::xml_document>();
    try {
        // Inline text is used before the file, its lines joined with line breaks.
        if (!xmlText_.join(QString()).trimmed().isEmpty())
            LoadLanguageDocument(*doc_, xmlText_.join('\n').toStdString());
        else if (fileName_.empty())
            throw LanguageControllerError("Cannot Find File " + fileName_ + "!");
        else
            LoadLanguageDocument(*doc_, ReadBytes(fileName_));
    } catch (...) {
        // BeforeOpen has already run at this point. The document is dropped and the error passes
        // to the caller, so AfterOpen does not run and the controller stays inactive.
        doc_.reset();
        throw;
    }
    // The reader is built with the exclusions and load hooks as they stand now; SetExcludeControls
    // passes later exclusion changes on.
    reader_ = std::make_unique<TLangReader>(*doc_, exclude_, BeforeLoadComponent, AfterLoadComponent);
    if (AfterOpen)
        AfterOpen(this);
}

TLangReader& TLanguageController::Reader()
{
    if (!Active() || !reader_)
        throw LanguageControllerError("No active LanguageController!");
    return *reader_;
}

std::string GetLangMsg(TDesignType designType, const std::string& packageName, const std::string& key,
                       const std::string& defaultText)
{
    // The file is read and parsed again on each call, and any error, from the configuration, the
    // file or the parse, yields the default text.
    try {
        std::string dir = LangDir(designType);
        if (dir.empty())
            return defaultText;  // never a file of the working directory
        std::string file = dir + packageName + ".Lng";
        if (!IsFile(file))
            return defaultText;
        pugi::xml_document doc;
        LoadLanguageDocument(doc, ReadBytes(file));
        // The first element of that name that holds a message: an element of
        // the same name without one (a component's, say) does not hide it.
        pugi::xml_node n = doc.find_node([&](pugi::xml_node e) {
            return e.type() == pugi::node_element && key == e.name() && e.attribute("Msg");
        });
        pugi::xml_attribute msg = n.attribute("Msg");
        // The message is converted from UTF-8 to the ANSI code page before it is returned.
        return msg ? Utf8ToAnsi(msg.value()) : defaultText;
    } catch (...) {
        return defaultText;
    }
}

}  // namespace zentar
