#include "mime/header_fields.h"

#include <gtest/gtest.h>

#include "mime/relayed_lines_test.h"

namespace {

// Each header field as it ends: structure fields read strictly and broken
// where they are written otherwise or given twice, names defused under each
// reading a parser makes of them.
const DefuseCase FIELD_CASES[] = {
    {"a second transfer encoding is broken, and only the first read",
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable",
      "Content-Transfer-Encoding: base64", "", "PGltZz4=", "<imgAAPGltZz4="},
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable",
      "Xontent-Transfer-Encoding: base64", "", "PGltZz4=", "<i_gAAPGltZz4="}},
    {"a line no field becomes an unknown one, and a second type is broken",
     {"Content-Type: text/plain", "no colon", "Content-Type: text/html",
      "Content-Transfer-Encoding: base64", "", "PGltZz4="},
     {"Content-Type: text/plain", "Xo-colo:", "Xontent-Type: text/html",
      "Content-Transfer-Encoding: base64", "", "PGltZz4="}},
    {"bytes no field name holds, a name folded before its colon: unknown fields",
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "X-\xc3\xa9: 1",
      "Content-Transfer-Encoding", " : base64", "", "=3Cimg>"},
     {"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "X---: 1",
      "Xontent-Transfer-Encodin:", " : base64", "", "=3Ci_g>"}},
    {"a Content-* field in plain text: its names defused, for parsers that find parts there",
     {"Content-Type: text/plain", "",
      "Content-Type: application/x; name=", " \"=?utf-8?Q?a=2Eexe?=\"",
      "content-disposition: attachment;", " filename*0*=''a%2Eexe", "text"},
     {"Content-Type: text/plain", "",
      "Content-Type: application/x; name=", " \"=?utf-8?Q?a=5Fexe?=\"",
      "content-disposition: attachment;", " filename*0*=''a%5Fexe", "text"}},
    {"a header found in plain text runs to its empty line; a line of one byte in it is a blank",
     {"Content-Type: text/plain", "", "Content-Type: application/x;", "x",
      " name=\"=?utf-8?Q?a=2Eexe?=\"", "X-A: name*=''b%2Eexe", "", "X-B: name*=''c%2Eexe"},
     {"Content-Type: text/plain", "", "Content-Type: application/x;", " ",
      " name=\"=?utf-8?Q?a=5Fexe?=\"", "X-A: name*=''b%5Fexe", "", "X-B: name*=''c%2Eexe"}},
    {"a name a quote in a comment hides from the parameters: the whole value is read, and "
     "the field, whose quote is never closed, broken",
     {"Content-Type: application/x;(\"q) name==?utf-8?Q?a=2Eexe?=", "", "x"},
     {"Xontent-Type: application/x;_\"q) name==?utf-8?Q?a=5Fexe?=", "", "x"}},
    {"a quote never closed in a piece hides the pieces after it: the field is broken, and the "
     "piece, no one value",
     {"Content-Disposition: a; filename*0=a; filename*1=\"q; filename*2*=''setup%2Eexe", "", "x"},
     {"Xontent-Disposition: a; filename*0=a; xilename*1=\"q; filename*2*=''setup%2Eexe", "", "x"}},
    {"an \"=\" that comments part from a \"?\" is broken: dropping them makes a word",
     {"X-A: a; filename==(x)?utf-8?Q?a=2Eexe?=; name== ((y)) ?x?Q?b?=", "", "x"},
     {"X-A: a; filename=_(x)?utf-8?Q?a=2Eexe?=; name=_ ((y)) ?x?Q?b?=", "", "x"}},
    {"a comment in a Content-* field is broken into text, outside quoted strings",
     {"Content-Disposition: a (x); filename*0=a.(x)e; filename*1=(y)xe; name=\"(b).exe\"", "", "x"},
     {"Content-Disposition: a _x_; filename*0=a._x_e; filename*1=_y_xe; name=\"(b)_exe\"", "",
      "x"}},
    {"an \"=\" before a quoted pair of \"?\" is broken: resolving the pair makes a word",
     {"Content-Disposition: a; filename=\"=\\?x?B?YWIuZXhl?=\"", "", "x"},
     {"Content-Disposition: a; filename=\"_\\?x?B?YWIuZXhl?=\"", "", "x"}},
    {"a \";\" that ends a Content-* field is a blank: an unpacker reads the next line on in it",
     {"Content-Type: application/x; a=b ;  ", "X-A: name=c.(x)exe", "", "x"},
     {"Content-Type: application/x; a=b    ", "X-A: name=c.(x)exe", "", "x"}},
    {"a name that is not one token or one quoted string has its name broken",
     {"Content-Disposition: a; filename=a.\\exe; name=b\"c.e\"xe; name*=c\"d\"", "", "x"},
     {"Content-Disposition: a; xilename=a.\\exe; xame=b\"c.e\"xe; xame*=c\"d\"", "", "x"}},
    {"outside Content-* fields only name parameters are names, first in the value too",
     {"From: a@example.com", "Subject: setup.exe; name=b.exe", "X-A: name*=''c%2Eexe", "", "x"},
     {"From: a@example.com", "Subject: setup.exe; name=b_exe", "X-A: name*=''c%5Fexe", "", "x"}},
    {"a word the pieces spell that the relay does not decode is broken",
     {"Content-Type: application/x; name*0*=''%3D%3Fu; name*1*=tf-8%3FQ%3Fa b=2Eexe?=", "", "x"},
     {"Content-Type: application/x; name*0*=''%5F%3Fu; name*1*=tf-8%3FQ%3Fa b=2Eexe?=", "", "x"}},
    {"a name folded inside its token is read with the fold's blanks and without",
     {"Content-Disposition: attachment; filename=setup.", "  scr", "", "x"},
     {"Content-Disposition: attachment; filename=setup_", "  scr", "", "x"}},
    {"a name folded onto the next line",
     {"Content-Disposition: attachment; filename=", "\t\"setup.exe\"", "Subject: x", "", "body"},
     {"Content-Disposition: attachment; filename=", "\t\"setup_exe\"", "Subject: x", "", "body"}},
    {"an encapsulated message has a header of its own",
     {"Content-Type: message/rfc822", "", "Content-Type: application/x; name*=''a%2Ecom", "", "x"},
     {"Content-Type: message/rfc822", "", "Content-Type: application/x; name*=''a%5Fcom", "", "x"}},
    {"a bare CR in a field: the field is broken, as some parsers end a line there",
     {"Content-Type: \rtext/html; name=a.exe", "", "<p>"},
     {"Xontent-Type: _text/html; name=a_exe", "", "<p>"}},
};

TEST(HeaderFields, BreaksWhatIsNotStrictAndDefusesNamesUnderEachReading) {
    for (bool inPlace : {false, true}) {
        for (const DefuseCase& c : FIELD_CASES) {
            EXPECT_EQ(relay(c.before, inPlace), c.after) << c.name << (inPlace ? " in place" : "");
        }
    }
}

}  // namespace
