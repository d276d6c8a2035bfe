#pragma once
// RTF documents written by hand for tests, in the layouts that Word and WordPad write.
#include <QByteArray>

// Word's layout: the header's tables, {\info} with entries of its own around ours, then the
// document's formatting and text.
inline const QByteArray WordLayoutRtf =
    "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff31507\\deff0\\stshfdbch31505\\stshfloch31506\\deflang1031\r\n"
    "{\\fonttbl{\\f0\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}"
    "{\\f1\\fbidi \\fswiss\\fcharset0\\fprq2 Arial;}}\r\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}{\\*\\defchp \\f31506\\fs24\\lang1031 }"
    "{\\*\\defpap \\ql \\li0\\ri0\\widctlpar\\wrapdefault }\r\n"
    "{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\f0\\fs24 \\snext0 \\sqformat \\spriority0 Normal;}}\r\n"
    "{\\*\\rsidtbl \\rsid1847532}{\\mmathPr\\mmathFont34\\mbrkBin0}\r\n"
    "{\\info{\\title Alter Titel}{\\subject Betreff}{\\author Erika Mustermann}{\\operator Erika Mustermann}"
    "{\\keywords alt, \\'e4lter}{\\doccomm Kommentar \\'fcber}{\\creatim\\yr2024\\mo3\\dy4\\hr10\\min5}"
    "{\\revtim\\yr2024\\mo3\\dy4\\hr10\\min6}{\\version1}{\\edmins1}{\\nofpages1}{\\nofwords2}{\\nofchars12}"
    "{\\*\\company Beispiel AG}{\\nofcharsws14}{\\vern57}}\r\n"
    "{\\*\\xmlnstbl {\\xmlns1 http://schemas.microsoft.com/office/word/2003/wordml}}"
    "\\paperw11906\\paperh16838\\margl1417\\margr1417\\margt1417\\margb1134\\deftab708\\viewkind1\r\n"
    "\\sectd \\linex0\\endnhere\\sectdefaultcl\\sftnbj \\pard\\plain \\ql \\li0\\ri0\\widctlpar\\f0\\fs24 "
    "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1847532 Gr\\'fc\\'dfe aus dem Text.}"
    "{\\*\\bkmkstart Anfang}{\\*\\bkmkend Anfang}\\par "
    "{\\pict\\wmetafile8\\picw26\\pich26\\picwgoal15\\pichgoal15 0100090000035000\r\n0000000000000000}"
    "\\par Zweite Zeile \\u8364\\'80 zu {\\field{\\*\\fldinst { PAGE }}{\\fldrslt {1}}}.\\par }\r\n";

// WordPad's layout: no {\info} group.
inline const QByteArray WordPadRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 Hello from WordPad\\par\r\n}\r\n";
