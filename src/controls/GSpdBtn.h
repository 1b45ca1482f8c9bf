// TGSpeedButton: a flat tool button whose picture comes from the glyph
// library by number (GlyphIndex) instead of being stored with the form.
#pragma once

#include "platform/DLLBaseCtrller.h"

#include <QImage>
#include <QToolButton>

#include <functional>
#include <string>

namespace zentar {


class TGSpeedButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(int GlyphIndex READ GlyphIndex WRITE SetGlyphIndex)
    Q_PROPERTY(int HintIndex READ HintIndex WRITE SetHintIndex)
    Q_PROPERTY(QImage Glyph READ Glyph WRITE SetGlyph STORED false)
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TGSpeedButton(QWidget* parent = nullptr);
    ~TGSpeedButton() override;

    int GlyphIndex() const { return glyphIndex_; }
    // Loads the library's picture of that number. 0, a number above the
    // library's highest, or one the library cannot load leaves the button
    // without a picture and with the number as its caption.
    void SetGlyphIndex(int index);
    int HintIndex() const { return hintIndex_; }  // kept with the form, otherwise unused
    void SetHintIndex(int index) { hintIndex_ = index; }

    QImage Glyph() const { return glyph_; }
    void SetGlyph(const QImage& glyph);
    // Button states in the glyph strip (1..4): normal, disabled, down, exclusive.
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int count);

    bool Flat() const { return autoRaise(); }
    void SetFlat(bool flat) { setAutoRaise(flat); }

    std::string Caption() const;  // ANSI
    void SetCaption(const std::string& ansi);

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { setGeometry(v, y(), width(), height()); }
    void SetTop(int v) { setGeometry(x(), v, width(), height()); }
    void SetWidth(int v) { setGeometry(x(), y(), v, height()); }
    void SetHeight(int v) { setGeometry(x(), y(), width(), v); }

    // The click handler the form assigns; it runs before what a subclass
    // adds to the click (Click).
    TNotifyEvent OnClick;

protected:
    // A click of the button (mouse, keyboard or click()): runs OnClick.
    virtual void Click();

private:
    void UpdateLook();

    int glyphIndex_ = 0;
    int hintIndex_ = 0;
    QImage glyph_;
    int numGlyphs_ = 1;
};

}  // namespace zentar
