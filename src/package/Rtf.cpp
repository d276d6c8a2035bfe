#include "package/Rtf.h"
#include "package/Formats.h"
#include "shell/Keywords.h"

#include <algorithm>
#include <climits>
#include <iconv.h>
#include <vector>

namespace package::rtf {

namespace {

// Index e here is the entry number used throughout: doc_.text, entryBegin and the edits in change.
// The order title, subject, keywords, doccomm is the order change keeps when it inserts an entry.
const char* const EntryWords[EntryCount] = {"title", "subject", "keywords", "doccomm"};
// Used only in change's refusal messages, with the same index as EntryWords.
const char* const ValueNames[EntryCount] = {"title", "subject", "keyword list", "comment"};

// Always throws; [[noreturn]] lets callers end a branch with it.
[[noreturn]] void malformed(const QString& why)
{
    throw Error(Refusal::MalformedMeta,
                QStringLiteral("The RTF document is malformed (%1); its properties cannot be changed safely.").arg(why));
}

// For example, entryName(3) gives "{\doccomm}" for messages.
QString entryName(int e) { return QStringLiteral("{\\%1}").arg(QLatin1String(EntryWords[e])); }

// -1 for any word that is not one of the four entries, "info" included.
int entryOf(QByteArrayView word)
{
    for (int e = 0; e < EntryCount; ++e)
        if (word == EntryWords[e])
            return e;
    return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A byte of text: no group, control word or line end, and no NUL.
bool plain(char c) { return c != '{' && c != '}' && c != '\\' && c != '\r' && c != '\n' && c != '\0'; }

// Exact, case-sensitive comparison against each word of a fixed table.
template <size_t N>
bool among(QByteArrayView word, const char* const (&words)[N])
{
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return word == w; });
}

// The header's tables, after which Word writes {\info}.
const char* const HeaderTables[] = {"fonttbl", "filetbl",  "colortbl", "stylesheet", "stylerestrictions", "listtable",
                                    "listoverridetable", "revtbl", "rsidtbl", "generator", "mmathPr", "defchp",
                                    "defpap", "pgptbl"};
// Words of the header before its tables: character set, defaults.
const char* const HeaderWords[] = {"rtf", "ansi", "mac", "pc", "pca", "ansicpg", "deff", "adeff", "deflang", "deflangfe",
                                   "adeflang", "adeflangfe", "uc", "nouicompat", "fbidis", "stshfdbch", "stshfloch",
                                   "stshfhich", "stshfbi"};
// Words that start the document's text.
const char* const TextWords[] = {"pard", "par", "plain", "sectd", "sect", "page", "line", "trowd", "tab"};
// Words that make a reader decode what follows in a font's code page instead of the document's.
const char* const FontWords[] = {"f", "af", "cpg", "hich", "loch", "dbch"};
// Words that stand for one character, which readers agree on.
struct Special {
    const char* word;
    char16_t character;
};
// Inside an entry each of these appends its character, so "\emdash" becomes U+2014. Outside
// entries they are ignored like any other word.
constexpr Special Specials[] = {{"tab", u'\t'},         {"emdash", u'\u2014'},    {"endash", u'\u2013'},
                                {"lquote", u'\u2018'},   {"rquote", u'\u2019'},    {"ldblquote", u'\u201c'},
                                {"rdblquote", u'\u201d'}, {"bullet", u'\u2022'}};
// Words that break a line, which readers read differently in a property (or leave out).
const char* const Breaks[] = {"par", "line", "sect", "page", "column", "cell", "row", "nestcell", "lbr"};

// The C library's converter between the code page and UTF-8.
class Converter {
public:
    // Code page 10000 maps to MACINTOSH, 65001 to UTF-8 and any other number n to "CPn", so
    // \ansicpg1251 opens CP1251. A name iconv does not know leaves cd_ at iconv_t(-1), which
    // known() reports.
    Converter(int codePage, bool toCodePage)
    {
        const QByteArray name = codePage == 10000 ? QByteArray("MACINTOSH")
                              : codePage == 65001 ? QByteArray("UTF-8")
                                                  : "CP" + QByteArray::number(codePage);
        cd_ = toCodePage ? iconv_open(name.constData(), "UTF-8") : iconv_open("UTF-8", name.constData());
    }
    // Only a descriptor that opened is closed.
    ~Converter()
    {
        if (known())
            iconv_close(cd_);
    }
    // Copying is deleted so that each descriptor is closed once.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool known() const { return cd_ != iconv_t(-1); }
    // The bytes converted whole; nullopt when they are not valid.
    std::optional<QByteArray> convert(QByteArrayView bytes)
    {
        // Four output bytes per input byte plus eight more; a conversion that runs out of room
        // fails in iconv and yields nullopt.
        QByteArray out(bytes.size() * 4 + 8, Qt::Uninitialized);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = size_t(bytes.size());
        char* to = out.data();
        size_t outLeft = size_t(out.size());
        // Resets the shift state so that an earlier call on this converter cannot change this
        // one's output.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Refused on an invalid or incomplete sequence, on input left over, or when the final
        // flush of the shift state fails.
        if (iconv(cd_, &in, &inLeft, &to, &outLeft) == size_t(-1) || inLeft != 0 ||
            iconv(cd_, nullptr, nullptr, &to, &outLeft) == size_t(-1))
            return std::nullopt;
        // Keeps only the bytes iconv wrote.
        out.truncate(to - out.data());
        return out;
    }

private:
    iconv_t cd_;
};

// One record per open brace, pushed by open and popped by close.
struct Group {
    enum Kind { Other, Document, Info, Upr, Ud, Entry, AnsiEntry };
    // Offset of the group's '{'; with close's end, which lies past the '}', it spans the whole
    // group.
    qsizetype begin = 0;
    int uc = 1;
    Kind kind = Other;
    int entry = -1; // Entry, AnsiEntry: which; Upr: the entry its two versions hold
    bool atStart = true;
    QByteArray destination; // the group's first control word
    // Upr and Ud: which parts have closed, checked so that a pair is complete and in order.
    bool ansiSeen = false, udSeen = false, entrySeen = false;
    QString udText; // Upr: the Unicode version
    QByteArray bytes; // Entry: bytes not yet decoded
    QString text;
    // Both together mean bytes that a font's own code page could decode differently; finish
    // refuses that.
    bool fontWords = false, highBytes = false;
    QString ansiText; // Upr: the version for readers without Unicode
    bool holdsText() const { return kind == Entry || kind == AnsiEntry; }
};

// Deeper nesting than any writer makes: refused, so that a file of braces cannot take memory
// without bounds.
constexpr size_t MaxDepth = 4096;

// Parses in one pass and fills doc_. d_ is a reference, so the bytes must outlive the Parser.
class Parser {
public:
    explicit Parser(const QByteArray& data) : d_(data) {}

    // Reads token by token: groups, control words, control symbols, \'hh bytes and plain text. It
    // then checks that nothing but whitespace or NUL follows the closing brace and fills the four
    // properties.
    Document run()
    {
        const qsizetype n = d_.size();
        if (!looksLikeRtf(d_))
            malformed(QStringLiteral("it does not begin with {\\rtf"));
        qsizetype i = 0;
        while (i < n) {
            const char c = d_.at(i);
            if (c == '{') {
                open(i++);
            } else if (c == '}') {
                // close gets the offset past the '}', so stored spans end exclusively.
                close(++i);
                // The document group closed; whatever follows is checked below.
                if (stack_.empty())
                    break;
            } else if (c == '\r' || c == '\n') {
                ++i;
            } else if (c == '\\') {
                if (i + 1 >= n)
                    malformed(QStringLiteral("it ends inside a control word"));
                const char next = d_.at(i + 1);
                if (isLetter(next)) {
                    i = controlWord(i + 1);
                } else if (next == '\'') {
                    const auto hexDigit = [](char h) { return isDigit(h) || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'); };
                    if (i + 3 >= n || !hexDigit(d_.at(i + 2)) || !hexDigit(d_.at(i + 3)))
                        malformed(QStringLiteral("a \\' is not followed by two hexadecimal digits"));
                    // For example, \'e9 yields byte 0xE9, decoded later in the code page.
                    hex(uchar(QByteArray(d_.constData() + i + 2, 2).toUInt(nullptr, 16)));
                    i += 4;
                } else {
                    // A control symbol such as \~, \* or \{ takes two bytes.
                    symbol(next);
                    i += 2;
                }
            } else if (c == '\0') {
                malformed(QStringLiteral("it holds a NUL byte"));
            } else {
                text(c);
                ++i;
                // The rest of a run of text outside the entries at once (a picture's hexadecimal data).
                if (skip_ == 0 && top().kind != Group::Upr && top().kind != Group::Ud && !top().holdsText())
                    while (i < n && plain(d_.at(i)))
                        ++i;
            }
        }
        if (!stack_.empty())
            malformed(QStringLiteral("a group is not closed: its braces are unbalanced"));
        // Trailing whitespace or NUL is allowed; any other byte is refused.
        for (; i < n; ++i)
            if (const char c = d_.at(i); c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0')
                malformed(QStringLiteral("it goes on after its closing brace"));
        doc_.properties.title = doc_.text[Title];
        doc_.properties.subject = doc_.text[Subject];
        // The keyword list is split from its single text.
        doc_.properties.keywords = keywordsFromText(doc_.text[Keywords]);
        doc_.properties.description = doc_.text[Comments];
        return std::move(doc_);
    }

private:
    // Callers ensure at least one group is open.
    Group& top() { return stack_.back(); }
    // The group around the top one (stack_ holds at least two).
    Group& parent(size_t up = 1) { return stack_[stack_.size() - 1 - up]; }
    // True only while the document group alone is open.
    bool atDocumentLevel() const { return stack_.size() == 1; }

    // The document's own text begins: a new {\info} goes before it.
    void textBegins()
    {
        // Once the document's own text starts, later tables no longer move newInfoAt.
        if (atDocumentLevel())
            header_ = false;
    }

    // Reads the control word whose name starts at at; returns where the next token starts.
    qsizetype controlWord(qsizetype at)
    {
        // For example, in "\fs24 x" name is "fs" and parameter 24; the delimiting space is
        // consumed and the index of 'x' is returned.
        const qsizetype n = d_.size();
        qsizetype j = at;
        while (j < n && isLetter(d_.at(j)))
            ++j;
        const QByteArrayView name(d_.constData() + at, j - at);
        // Names of more than 32 letters are refused.
        if (name.size() > 32)
            malformed(QStringLiteral("a control word is longer than RTF allows"));
        bool hasParameter = false;
        const bool negative = j < n && d_.at(j) == '-';
        if (negative && (++j >= n || !isDigit(d_.at(j))))
            malformed(QStringLiteral("\\%1 has a sign without a number").arg(QLatin1StringView(name)));
        qint64 parameter = 0;
        // At most ten digits, which qint64 holds without overflow; the int range is checked after
        // the sign is applied.
        for (int digits = 0; j < n && isDigit(d_.at(j)); ++j) {
            if (++digits > 10)
                malformed(QStringLiteral("\\%1 has a number longer than RTF allows").arg(QLatin1StringView(name)));
            parameter = parameter * 10 + (d_.at(j) - '0');
            hasParameter = true;
        }
        if (negative)
            parameter = -parameter;
        if (parameter > INT_MAX || parameter < INT_MIN)
            malformed(QStringLiteral("\\%1 has a number larger than RTF allows").arg(QLatin1StringView(name)));
        if (j < n && d_.at(j) == ' ')
            ++j;
        // \bin counts as one token, and its bytes are jumped over unread, even braces.
        if (name == "bin") {
            // Binary data: exactly that many bytes, whatever they hold.
            if (parameter < 0 || parameter > n - j)
                malformed(QStringLiteral("its binary data runs past its end"));
            binary();
            return j + qsizetype(parameter);
        }
        word(name, hasParameter, int(parameter), j);
        return j;
    }

    // A group inside an entry is refused, since entry text must be flat. The new group is a token
    // of its parent, so the parent's atStart is cleared.
    void open(qsizetype at)
    {
        if (!stack_.empty()) {
            if (top().holdsText())
                malformed(QStringLiteral("its %1 entry holds a group").arg(entryName(top().entry)));
            top().atStart = false;
        }
        if (stack_.size() >= MaxDepth)
            malformed(QStringLiteral("its groups nest deeper than %1").arg(MaxDepth));
        skip_ = 0;
        Group g;
        g.begin = at;
        g.uc = stack_.empty() ? 1 : top().uc;
        g.kind = stack_.empty() ? Group::Document : Group::Other;
        stack_.push_back(std::move(g));
    }

    // The group is popped before it is handled, so top() is its parent here.
    void close(qsizetype end)
    {
        Group g = std::move(stack_.back());
        stack_.pop_back();
        skip_ = 0;
        if (stack_.empty())
            return;
        Group& p = top();
        const auto incomplete = [] { malformed(QStringLiteral("an {\\upr} group does not hold an entry and its Unicode version")); };
        switch (g.kind) {
        case Group::Entry:
            finish(g);
            if (p.kind == Group::Info) {
                store(g.entry, g.begin, end, p.uc, g.text);
            } else { // in the Unicode version of an {\upr} group
                p.entrySeen = true;
                parent().udText = g.text;
            }
            break;
        case Group::AnsiEntry:
            finish(g);
            p.ansiSeen = true;
            p.ansiText = g.text;
            break;
        case Group::Ud:
            if (!g.entrySeen)
                incomplete();
            p.udSeen = true;
            break;
        case Group::Upr:
            if (!g.ansiSeen || !g.udSeen)
                incomplete();
            if (!sameText(g.ansiText, g.udText))
                malformed(QStringLiteral("the two versions of its %1 entry differ").arg(entryName(g.entry)));
            store(g.entry, g.begin, end, p.uc, g.udText);
            break;
        case Group::Info:
            doc_.infoEnd = end;
            break;
        case Group::Other:
        case Group::Document:
            if (p.kind == Group::Upr || p.kind == Group::Ud)
                incomplete();
            break;
        }
        // Each header table that closes at document level moves newInfoAt past it; any other
        // group, {\info} included, ends the header.
        if (atDocumentLevel() && header_) {
            if (g.kind == Group::Other && among(g.destination, HeaderTables)) {
                doc_.newInfoAt = end;
                doc_.newInfoUc = p.uc;
                tablesSeen_ = true;
            } else {
                header_ = false;
            }
        }
    }

    // A second entry of the same kind is refused. The uc kept is the enclosing group's, the one in
    // force where a replacement is written.
    void store(int e, qsizetype begin, qsizetype end, int uc, const QString& text)
    {
        if (doc_.entryBegin[e] >= 0)
            malformed(QStringLiteral("its {\\info} group has two %1 entries").arg(entryName(e)));
        doc_.entryBegin[e] = begin;
        doc_.entryEnd[e] = end;
        doc_.entryUc[e] = uc;
        doc_.text[e] = text;
    }

    // Takes one token for the characters that a \u stands in for; true when it was taken.
    bool skipped()
    {
        if (skip_ == 0)
            return false;
        --skip_;
        return true;
    }

    void word(QByteArrayView name, bool hasParameter, int parameter, qsizetype end)
    {
        if (skipped())
            return;
        Group& g = top();
        const bool first = g.atStart;
        g.atStart = false;
        if (first)
            g.destination = name.toByteArray();
        // A pair of versions of another entry (an author, say) is not one of ours.
        if (first && stack_.size() > 2 && parent().kind == Group::Upr && parent().entry < 0 && entryOf(name) < 0)
            parent().kind = Group::Other;
        // The document group must start with \rtf; a new {\info} can go just after it.
        if (g.kind == Group::Document && first) {
            if (name != "rtf")
                malformed(QStringLiteral("it is not RTF after its header"));
            doc_.newInfoAt = end;
            return;
        }
        const int e = entryOf(name);
        // \info and entry words must open their group.
        if (name == "info" || e >= 0) {
            if (!first)
                malformed(QStringLiteral("\\%1 is not at the start of its group").arg(QLatin1StringView(name)));
            destination(name, e, end);
            return;
        }
        if (first && name == "upr" && stack_.size() > 2 && parent().kind == Group::Info) {
            g.kind = Group::Upr;
            return;
        }
        if (first && name == "ud" && stack_.size() > 2 && parent().kind == Group::Upr) {
            if (!parent().ansiSeen || parent().udSeen)
                malformed(QStringLiteral("an {\\upr} group does not hold an entry and its Unicode version"));
            g.kind = Group::Ud;
            return;
        }
        if (name == "uc") {
            if (!hasParameter || parameter < 0)
                malformed(QStringLiteral("\\uc has no count"));
            g.uc = parameter;
        } else if (name == "u") {
            if (!hasParameter || parameter < -32768 || parameter > 65535)
                malformed(QStringLiteral("a \\u has no character number"));
            if (g.holdsText())
                append(g, char16_t(parameter < 0 ? parameter + 65536 : parameter));
            skip_ = g.uc;
            return;
        }
        // A later word wins, so "\ansi\ansicpg1251" leaves 1251.
        if (atDocumentLevel()) {
            if (name == "ansi")
                doc_.codePage = 1252;
            else if (name == "mac")
                doc_.codePage = 10000;
            else if (name == "pc")
                doc_.codePage = 437;
            else if (name == "pca")
                doc_.codePage = 850;
            else if (name == "ansicpg" && hasParameter)
                doc_.codePage = parameter;
            // Header words before any table move the insertion point past them, with the uc in
            // force there.
            if (header_ && !tablesSeen_ && among(name, HeaderWords)) {
                doc_.newInfoAt = end;
                doc_.newInfoUc = g.uc;
            } else if (among(name, TextWords)) {
                header_ = false;
            }
            return;
        }
        // Words in groups other than entries change nothing else.
        if (!g.holdsText())
            return;
        for (const Special& s : Specials)
            if (name == s.word)
                return append(g, s.character);
        if (among(name, Breaks))
            malformed(QStringLiteral("its %1 entry holds a line break, which readers read differently").arg(entryName(g.entry)));
        // A font or code page switch inside an entry is only refused if the entry also holds high
        // bytes.
        if (among(name, FontWords))
            g.fontWords = true;
        // Any other word is formatting, which readers leave out of a property's text.
    }

    // \info or an entry's word at the start of group g.
    void destination(QByteArrayView name, int e, qsizetype end)
    {
        Group& g = top();
        if (e < 0) {
            if (stack_.size() != 2)
                malformed(QStringLiteral("an {\\info} group lies inside another group"));
            if (doc_.infoBegin >= 0)
                malformed(QStringLiteral("it has two {\\info} groups"));
            g.kind = Group::Info;
            doc_.infoBegin = g.begin;
            doc_.infoHead = end;
            doc_.infoHeadUc = g.uc;
            return;
        }
        Q_UNUSED(name);
        Group* p = stack_.size() > 1 ? &parent() : nullptr;
        if (p && p->kind == Group::Info) {
            g.kind = Group::Entry;
        } else if (p && p->kind == Group::Upr && p->entry < 0) {
            g.kind = Group::AnsiEntry;
            p->entry = e;
        } else if (p && p->kind == Group::Ud && !p->entrySeen && parent(2).entry == e) {
            g.kind = Group::Entry;
        } else {
            malformed(QStringLiteral("a %1 entry lies outside the {\\info} group").arg(entryName(e)));
        }
        g.entry = e;
    }

    void symbol(char c)
    {
        if (skipped())
            return;
        Group& g = top();
        // \* marks the destination that follows as one a reader may skip.
        if (c == '*' && g.atStart)
            return;
        g.atStart = false;
        textBegins();
        if (!g.holdsText())
            return;
        if (c == '\\' || c == '{' || c == '}')
            g.bytes += c;
        else if (c == '\r' || c == '\n')
            malformed(QStringLiteral("its %1 entry holds a line break, which readers read differently").arg(entryName(g.entry)));
        else
            malformed(QStringLiteral("its %1 entry holds \\%2, which readers read differently").arg(entryName(g.entry), QChar::fromLatin1(c)));
    }

    // Control bytes are refused; high bytes are noted for the font check in finish.
    void hex(uchar b)
    {
        if (skipped())
            return;
        Group& g = top();
        g.atStart = false;
        textBegins();
        if (!g.holdsText())
            return;
        if (b < 0x20)
            controlCharacter(g, b);
        g.highBytes = g.highBytes || b >= 0x80;
        g.bytes += char(b);
    }

    void text(char c)
    {
        if (skipped())
            return;
        Group& g = top();
        g.atStart = false;
        textBegins();
        if ((g.kind == Group::Upr || g.kind == Group::Ud) && c != ' ')
            malformed(QStringLiteral("an {\\upr} group holds text"));
        if (!g.holdsText())
            return;
        if (uchar(c) >= 0x80)
            malformed(QStringLiteral("its %1 entry holds 8-bit text that is not escaped, which readers decode differently")
                          .arg(entryName(g.entry)));
        if (uchar(c) < 0x20 && c != '\t')
            controlCharacter(g, uchar(c));
        g.bytes += c;
    }

    // \bin inside an entry is refused; elsewhere it only counts as a token.
    void binary()
    {
        if (skipped())
            return;
        Group& g = top();
        g.atStart = false;
        textBegins();
        if (g.holdsText())
            malformed(QStringLiteral("its %1 entry holds binary data").arg(entryName(g.entry)));
    }

    // Always throws; line breaks get their own message.
    [[noreturn]] void controlCharacter(const Group& g, char16_t c)
    {
        if (c == '\n' || c == '\r')
            malformed(QStringLiteral("its %1 entry holds a line break, which readers read differently").arg(entryName(g.entry)));
        malformed(QStringLiteral("its %1 entry holds a control character").arg(entryName(g.entry)));
    }

    void append(Group& g, char16_t c)
    {
        if (c < 0x20 && c != '\t')
            controlCharacter(g, c);
        decodeBytes(g);
        g.text += QChar(c);
    }

    // All-ASCII bytes are taken as they are. Otherwise the document's code page is used, and an
    // unknown code page or invalid bytes are refused.
    void decodeBytes(Group& g)
    {
        if (g.bytes.isEmpty())
            return;
        if (std::all_of(g.bytes.cbegin(), g.bytes.cend(), [](char c) { return uchar(c) < 0x80; })) {
            g.text += QLatin1StringView(g.bytes);
        } else {
            Converter converter(doc_.codePage, false);
            if (!converter.known())
                malformed(QStringLiteral("its code page %1 is not known").arg(doc_.codePage));
            const std::optional<QByteArray> utf8 = converter.convert(g.bytes);
            if (!utf8)
                malformed(QStringLiteral("its %1 entry is not valid in its code page %2").arg(entryName(g.entry)).arg(doc_.codePage));
            g.text += QString::fromUtf8(*utf8);
        }
        g.bytes.clear();
    }

    // Whether the version for readers without Unicode is the Unicode one in the code page: each
    // character the same where the code page has it, one stand-in where it does not.
    bool sameText(const QString& ansi, const QString& unicode)
    {
        const QList<uint> a = ansi.toUcs4(), u = unicode.toUcs4();
        if (a.size() != u.size())
            return false;
        Converter converter(doc_.codePage, true);
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i] == u[i])
                continue;
            const char32_t c = u[i];
            if (!converter.known() || converter.convert(QString::fromUcs4(&c, 1).toUtf8()))
                return false;
        }
        return true;
    }

    // Called when an entry group closes, after its last bytes arrive.
    void finish(Group& g)
    {
        decodeBytes(g);
        if (g.fontWords && g.highBytes)
            malformed(QStringLiteral("its %1 entry holds characters in a font's own code page, which readers decode differently")
                          .arg(entryName(g.entry)));
        if (!storableText(g.text))
            malformed(QStringLiteral("its %1 entry holds half a character").arg(entryName(g.entry)));
    }

    const QByteArray& d_;
    Document doc_;
    std::vector<Group> stack_;
    int skip_ = 0;         // tokens still to skip after a \u
    bool header_ = true;   // still in the header, where a new {\info} may go
    // After the first header table only further tables move newInfoAt, not header words.
    bool tablesSeen_ = false;
};

// The characters of value as RTF text: ASCII as it is, the rest as \uN with a stand-in for
// readers without Unicode (the character in the code page where it has one byte there).
QByteArray escaped(const QString& value, int codePage, bool& unicode)
{
    QByteArray text;
    Converter converter(codePage, true);
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c == '\\' || c == '{' || c == '}') {
            text += '\\';
            text += char(c);
        } else if (c == '\t') {
            text += "\\tab ";
        } else if (c >= 0x20 && c < 0x7f) {
            text += char(c);
        } else {
            unicode = true;
            text += "\\u" + QByteArray::number(c >= 0x8000 ? int(c) - 0x10000 : int(c));
            std::optional<QByteArray> single;
            if (converter.known() && !ch.isSurrogate())
                single = converter.convert(QString(ch).toUtf8());
            if (single && single->size() == 1 && uchar(single->at(0)) >= 0x80)
                text += "\\'" + single->toHex();
            else
                text += '?';
        }
    }
    return text;
}

QByteArray entryBytes(int e, const QString& value, int uc, int codePage)
{
    bool unicode = false;
    const QByteArray text = escaped(value, codePage, unicode);
    // A \u stands in for as many characters as \uc says; ours for one.
    return "{\\" + QByteArray(EntryWords[e]) + ' ' + (unicode && uc != 1 ? "\\uc1 " : "") + text + '}';
}

// The document's bytes without the entries' (or without the whole {\info} group).
QByteArray residue(const QByteArray& data, const Document& d, bool withoutInfo)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    if (withoutInfo && d.infoBegin >= 0)
        spans.push_back({d.infoBegin, d.infoEnd});
    else
        for (int e = 0; e < EntryCount; ++e)
            if (d.entryBegin[e] >= 0)
                spans.push_back({d.entryBegin[e], d.entryEnd[e]});
    std::sort(spans.begin(), spans.end());
    QByteArray rest;
    qsizetype from = 0;
    for (const auto& [begin, end] : spans) {
        rest += QByteArrayView(data).sliced(from, begin - from);
        from = end;
    }
    rest += QByteArrayView(data).sliced(from);
    return rest;
}

} // namespace

Document parse(const QByteArray& data) { return Parser(data).run(); }

// document must be parse(data) of the same bytes. Keywords are filled below from the list.
QByteArray change(const QByteArray& data, const Document& document, const Changes& changes)
{
    std::optional<QString> wanted[EntryCount] = {changes.title, changes.subject, std::nullopt, changes.description};
    if (changes.keywords) {
        // Each keyword must read back as itself alone, so "a, b" is refused.
        for (const QString& k : *changes.keywords)
            if (keywordsFromText(k) != QStringList{k})
                throw Error(Refusal::NotStored,
                            QStringLiteral("The keyword \"%1\" would not read back as one keyword: an RTF document stores its "
                                           "keywords as one text, which readers split at commas.")
                                .arg(k.left(100)));
        wanted[Keywords] = changes.keywords->join(QStringLiteral(", "));
    }
    // A line break in any wanted value is refused.
    for (int e = 0; e < EntryCount; ++e)
        if (wanted[e] && (wanted[e]->contains(QLatin1Char('\n')) || wanted[e]->contains(QLatin1Char('\r'))))
            throw Error(Refusal::NotStored, QStringLiteral("The %1 holds a line break, which the properties of an RTF "
                                                           "document cannot hold (LibreOffice reads them without).")
                                                .arg(QLatin1String(ValueNames[e])));
    // A value the document holds already keeps its bytes as they lie.
    const auto unchanged = [&](int e) {
        return e == Keywords ? *changes.keywords == document.properties.keywords : *wanted[e] == document.text[e];
    };
    struct Edit {
        qsizetype begin, end;
        QByteArray bytes;
    };
    std::vector<Edit> edits;
    // Entries are visited in order. A new entry goes after the last present one before it, or at
    // infoHead, with the uc in force there.
    if (document.infoBegin >= 0) {
        // A new entry goes after the one before it in Word's order, or first in the group.
        qsizetype after = document.infoHead;
        int uc = document.infoHeadUc;
        for (int e = 0; e < EntryCount; ++e) {
            const bool present = document.entryBegin[e] >= 0;
            if (wanted[e] && !unchanged(e)) {
                if (present)
                    edits.push_back({document.entryBegin[e], document.entryEnd[e],
                                     wanted[e]->isEmpty() ? QByteArray() : entryBytes(e, *wanted[e], document.entryUc[e], document.codePage)});
                else if (!wanted[e]->isEmpty())
                    edits.push_back({after, after, entryBytes(e, *wanted[e], uc, document.codePage)});
            }
            if (present) {
                after = document.entryEnd[e];
                uc = document.entryUc[e];
            }
        }
    } else {
        // With no {\info}, a new group holds every non-empty value; a title "T" alone gives
        // "{\info{\title T}}" at newInfoAt.
        QByteArray entries;
        for (int e = 0; e < EntryCount; ++e)
            if (wanted[e] && !wanted[e]->isEmpty())
                entries += entryBytes(e, *wanted[e], document.newInfoUc, document.codePage);
        if (!entries.isEmpty())
            edits.push_back({document.newInfoAt, document.newInfoAt, "{\\info" + entries + '}'});
    }
    // A new entry that goes where a replaced one begins goes before it.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
    QByteArray out;
    out.reserve(data.size() + 256);
    qsizetype from = 0;
    // Edits never overlap, so each copies the original bytes up to its start, then its own bytes.
    for (const Edit& edit : edits) {
        out += QByteArrayView(data).sliced(from, edit.begin - from);
        out += edit.bytes;
        from = edit.end;
    }
    out += QByteArrayView(data).sliced(from);
    return out;
}

// Requires the expected properties and the same bytes outside the edits. The original without its
// entries is compared with the changed file without its entries, or without its whole {\info} when
// the original had none. Any Error while parsing again is reported as NotStored.
void verifyChange(const QByteArray& data, const Document& document, const QByteArray& changed, const Properties& expected)
{
    bool same = false;
    try {
        const Document now = parse(changed);
        same = now.properties == expected && residue(data, document, false) == residue(changed, now, document.infoBegin < 0);
    } catch (const Error&) {
        same = false;
    }
    if (!same)
        throw Error(Refusal::NotStored, QStringLiteral("The stored copy did not read back correctly; nothing was stored."));
}

} // namespace package::rtf
