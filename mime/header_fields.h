// The header fields of a message as the reading behind --mime reads them:
// each unfolded as it ends; the three that give the structure read strictly
// (field_values.h), and broken in place where they are written otherwise, past
// a limit or given twice; names in every field, and in Content-* fields that
// stand in a body, given the extension rule under each reading a parser makes
// of them. Used by message_defuser.cc, whose state it reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/message_defuser.h"

// How a header field is read: the three that give the structure; every
// other one for the extension rule alone (some parsers take a name
// parameter from any field of a part's header), structure fields given
// again and broken included; and one given up, past the limits.
enum FieldKind {
    FIELD_OTHER,
    FIELD_CONTENT_TYPE,
    FIELD_DISPOSITION,
    FIELD_ENCODING,
    FIELD_NAMES,
};

// The prefix of the fields that some parsers find in a body too.
const char CONTENT_PREFIX[] = "content-";

// True when the line begins with "Content-", letter case aside.
bool isContentField(const char* line, std::size_t length);

// A header line (length bytes at stream offset at) begins a field, read
// when it ends; of the three that give the structure, only the first of
// each kind counts, and one given again is broken into an unknown field.
void openField(MessageDefuser* defuser, const char* line, std::size_t length, uint64_t at);

// A line in a body that some parser may read as a Content-* field begins
// one, read for names alone.
void openBodyField(MessageDefuser* defuser, std::size_t length, uint64_t at);

// A continuation line, or piece, of the open field: past the size read, the
// field is given up while its first line is still held.
void continueField(MessageDefuser* defuser, std::size_t length);

// The open field, if any, has ended: it is read, and broken where it is to be.
void closeField(MessageDefuser* defuser);

// The open field holds what parsers read differently (a bare CR, a NUL): it
// is broken into an unknown field, still read for names.
void breakOpenField(MessageDefuser* defuser);

// The open field cannot be read exactly: it is broken so that no parser reads
// it, or, where its first line has gone already, the body gets the line
// filter only.
void giveUpField(MessageDefuser* defuser);
