// The extension rule that names are judged by, wherever the MIME reading
// finds one (header fields, Content-* lines in decoded text, begin lines):
// an executable extension, letter case aside, has its full stop defused.
#pragma once

#include "mime/pattern_scanner.h"

// The executable extensions the line filter knows, for a PatternScanner; a
// hit has its full stop defused.
extern const PatternSet EXTENSION_SET;
