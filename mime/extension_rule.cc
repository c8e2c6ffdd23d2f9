#include "mime/extension_rule.h"

#include "filter/filter.h"

namespace {

PatternTable extensionTable;

}  // namespace

const PatternSet EXTENSION_SET = {EXTENSION_PATTERNS, EXTENSION_PATTERN_COUNT, 0, &extensionTable};

namespace {

// Built before main, while one thread runs: sessions running at once only read it.
struct ExtensionTableBuilder {
    ExtensionTableBuilder() { buildPatternTable(&EXTENSION_SET); }
} extensionTableBuilder;

}  // namespace
