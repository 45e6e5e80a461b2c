// Plain Latin letters turned into the styled letters of Unicode's
// Mathematical Alphanumeric Symbols (bold, italic, script, sans-serif and
// their combinations) and back. The object holds a text and three
// attributes: changing an attribute re-encodes every letter for it, setting
// a text reads the attributes back from its letters. GUI thread.
#pragma once

#include <QObject>
#include <QString>

namespace Gui {

class UnicodeFontConverter : public QObject {
    Q_OBJECT
    Q_PROPERTY(FontFamily fontFamily READ fontFamily WRITE setFontFamily NOTIFY fontFamilyChanged)
    Q_PROPERTY(Style style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(Weight weight READ weight WRITE setWeight NOTIFY weightChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isSupported READ isSupported NOTIFY isSupportedChanged)

public:
    enum FontFamily { Serif = 0, SansSerif = 1 };
    Q_ENUM(FontFamily)
    enum Style { NormalStyle = 0, CursiveStyle = 1, ItalicStyle = 2 };
    Q_ENUM(Style)
    enum Weight { NormalWeight = 0, BoldWeight = 1 };
    Q_ENUM(Weight)

    // A block holds 52 letters, A to Z then a to z, from its base.
    static constexpr char32_t plainBase = U'A';

    explicit UnicodeFontConverter(QObject* parent = nullptr);

    FontFamily fontFamily() const { return fontFamily_; }
    Style style() const { return style_; }
    Weight weight() const { return weight_; }
    QString text() const { return text_; }
    // The text holds at least one letter.
    bool isSupported() const { return isSupported_; }

    // Store the new value, then re-encode the text for it.
    void setFontFamily(FontFamily family);
    void setStyle(Style style);
    void setWeight(Weight weight);
    // Stores the text as it is and reads the attributes from its letters.
    void setText(const QString& text);

    // The base of a combination's block; 0 for values outside the enums.
    static char32_t blockBaseFor(FontFamily family, Style style, Weight weight);
    // The base of the block holding the code point; 0 when it is no letter.
    static char32_t blockBase(char32_t codePoint);
    // The letter's position 0..51 in the block of `base`.
    static int letterIndex(char32_t codePoint, char32_t base);

signals:
    void fontFamilyChanged();
    void styleChanged();
    void weightChanged();
    void textChanged();
    void textFontChanged();
    void isSupportedChanged();

private:
    using BaseFunction = char32_t (*)(const UnicodeFontConverter&, char32_t letterBase);

    // Each letter re-encoded with the changed attribute's new value and the
    // letter's own other two attributes.
    void changeTextFontFamily();
    void changeTextStyle();
    void changeTextWeight();
    void changeText(BaseFunction newBase);
    void updateSupported();
    void detectFont();

    Style style_ = NormalStyle;
    Weight weight_ = NormalWeight;
    FontFamily fontFamily_ = Serif;
    QString text_;
    bool isSupported_ = false;
};

}  // namespace Gui
