// The lists are written from the HTML standard's index of elements and of
// attributes, and from the CSS properties and functions that take a <url>
// or an <image>: whatever fetches, embeds, runs script or points a fetch
// elsewhere (src, srcset, data, poster, background, action, formaction,
// ping, manifest, every on... handler, url(), image(), image-set(),
// cross-fade(), element(), paint(), @import, @font-face) is left off.
#include "mime/html_allow_lists.h"

#include <cstdint>
#include <cstring>

namespace {

struct ElementEntry {
    const char* name;
    ElementRule rule;
};

constexpr ElementRule PLAIN = {true, TEXT_MARKUP, false, false, false};

// Elements not listed are defused inside their name. Those whose content
// no engine shows (audio, iframe, script, video) are defused by turning into
// <style>, whose content is not shown either, rather than into an unknown
// element that would show it. svg and math are left
// off: their content is another language's markup, which loads and runs
// script of its own. select and frameset are left off because a <style>
// inside them is not read as a style sheet.
constexpr ElementEntry ELEMENTS[] = {
    {"a", {true, TEXT_MARKUP, false, true, false}},
    {"abbr", PLAIN},
    {"acronym", PLAIN},
    {"address", PLAIN},
    {"area", {true, TEXT_MARKUP, false, true, false}},
    {"article", PLAIN},
    {"aside", PLAIN},
    {"audio", {false, TEXT_STYLE, true, false, true}},
    {"b", PLAIN},
    {"bdi", PLAIN},
    {"bdo", PLAIN},
    {"big", PLAIN},
    {"blink", PLAIN},
    {"blockquote", PLAIN},
    {"body", PLAIN},
    {"br", PLAIN},
    {"button", PLAIN},
    {"canvas", PLAIN},
    {"caption", PLAIN},
    {"center", PLAIN},
    {"cite", PLAIN},
    {"code", PLAIN},
    {"col", PLAIN},
    {"colgroup", PLAIN},
    {"data", PLAIN},
    {"datalist", PLAIN},
    {"dd", PLAIN},
    {"del", PLAIN},
    {"details", PLAIN},
    {"dfn", PLAIN},
    {"dialog", PLAIN},
    {"dir", PLAIN},
    {"div", PLAIN},
    {"dl", PLAIN},
    {"dt", PLAIN},
    {"em", PLAIN},
    {"fieldset", PLAIN},
    {"figcaption", PLAIN},
    {"figure", PLAIN},
    {"font", PLAIN},
    {"footer", PLAIN},
    {"h1", PLAIN},
    {"h2", PLAIN},
    {"h3", PLAIN},
    {"h4", PLAIN},
    {"h5", PLAIN},
    {"h6", PLAIN},
    {"head", PLAIN},
    {"header", PLAIN},
    {"hgroup", PLAIN},
    {"hr", PLAIN},
    {"html", PLAIN},
    {"i", PLAIN},
    {"iframe", {false, TEXT_STYLE, true, false, true}},
    {"ins", PLAIN},
    {"kbd", PLAIN},
    {"label", PLAIN},
    {"legend", PLAIN},
    {"li", PLAIN},
    {"listing", PLAIN},
    {"main", PLAIN},
    {"map", PLAIN},
    {"mark", PLAIN},
    {"marquee", PLAIN},
    {"menu", PLAIN},
    {"meter", PLAIN},
    {"nav", PLAIN},
    {"nobr", PLAIN},
    {"noembed", {true, TEXT_RAWTEXT, false, false, true}},
    {"noframes", {true, TEXT_RAWTEXT, false, false, true}},
    {"ol", PLAIN},
    {"optgroup", PLAIN},
    {"option", PLAIN},
    {"output", PLAIN},
    {"p", PLAIN},
    {"picture", PLAIN},
    {"plaintext", {true, TEXT_PLAINTEXT, false, false, false}},
    {"pre", PLAIN},
    {"progress", PLAIN},
    {"q", PLAIN},
    {"rb", PLAIN},
    {"rp", PLAIN},
    {"rt", PLAIN},
    {"rtc", PLAIN},
    {"ruby", PLAIN},
    {"s", PLAIN},
    {"samp", PLAIN},
    {"script", {false, TEXT_STYLE, true, false, true}},
    {"search", PLAIN},
    {"section", PLAIN},
    {"slot", PLAIN},
    {"small", PLAIN},
    {"span", PLAIN},
    {"strike", PLAIN},
    {"strong", PLAIN},
    {"style", {true, TEXT_STYLE, false, false, true}},
    {"sub", PLAIN},
    {"summary", PLAIN},
    {"sup", PLAIN},
    {"table", PLAIN},
    {"tbody", PLAIN},
    {"td", PLAIN},
    {"template", PLAIN},
    {"textarea", {true, TEXT_RCDATA, false, false, false}},
    {"tfoot", PLAIN},
    {"th", PLAIN},
    {"thead", PLAIN},
    {"time", PLAIN},
    {"title", {true, TEXT_RCDATA, false, false, false}},
    {"tr", PLAIN},
    {"tt", PLAIN},
    {"u", PLAIN},
    {"ul", PLAIN},
    {"var", PLAIN},
    {"video", {false, TEXT_STYLE, true, false, true}},
    {"wbr", PLAIN},
    {"xmp", {true, TEXT_RAWTEXT, false, false, false}},
};

// Attributes that load and run nothing, besides the data- and aria- names
// (PREFIX_KEYS). href is allowed on links only. Each list is sorted, each
// name once.
constexpr const char* ATTRIBUTES[] = {
    "abbr",
    "accept",
    "accept-charset",
    "accesskey",
    "align",
    "alink",
    "alt",
    "autocapitalize",
    "autocomplete",
    "axis",
    "bgcolor",
    "border",
    "bordercolor",
    "cellpadding",
    "cellspacing",
    "char",
    "charoff",
    "charset",
    "checked",
    "cite",
    "class",
    "clear",
    "color",
    "cols",
    "colspan",
    "compact",
    "content",
    "contenteditable",
    "coords",
    "datetime",
    "default",
    "dir",
    "dirname",
    "disabled",
    "download",
    "draggable",
    "enterkeyhint",
    "face",
    "for",
    "frame",
    "headers",
    "height",
    "hidden",
    "high",
    "hreflang",
    "hspace",
    "id",
    "inert",
    "inputmode",
    "is",
    "itemid",
    "itemprop",
    "itemref",
    "itemscope",
    "itemtype",
    "label",
    "lang",
    "leftmargin",
    "link",
    "list",
    "low",
    "marginheight",
    "marginwidth",
    "max",
    "maxlength",
    "media",
    "min",
    "minlength",
    "multiple",
    "name",
    "noshade",
    "nowrap",
    "open",
    "optimum",
    "part",
    "pattern",
    "placeholder",
    "popover",
    "readonly",
    "rel",
    "required",
    "rev",
    "reversed",
    "role",
    "rows",
    "rowspan",
    "rules",
    "scope",
    "selected",
    "shape",
    "size",
    "sizes",
    "slot",
    "span",
    "spellcheck",
    "start",
    "step",
    "style",
    "summary",
    "tabindex",
    "target",
    "text",
    "title",
    "topmargin",
    "translate",
    "type",
    "valign",
    "value",
    "vlink",
    "vspace",
    "width",
    "wrap",
    "xmlns",
};

// CSS functions that compute a value and fetch nothing: colours, maths,
// gradients, transforms, filters, shapes, grid, easing, selectors.
constexpr const char* CSS_FUNCTIONS[] = {
    "-moz-linear-gradient",
    "-moz-radial-gradient",
    "-moz-repeating-linear-gradient",
    "-moz-repeating-radial-gradient",
    "-webkit-gradient",
    "-webkit-linear-gradient",
    "-webkit-radial-gradient",
    "-webkit-repeating-linear-gradient",
    "-webkit-repeating-radial-gradient",
    "abs",
    "acos",
    "asin",
    "atan",
    "atan2",
    "attr",
    "blur",
    "brightness",
    "calc",
    "circle",
    "clamp",
    "color",
    "color-mix",
    "conic-gradient",
    "contrast",
    "cos",
    "counter",
    "counters",
    "cubic-bezier",
    "dir",
    "drop-shadow",
    "ellipse",
    "env",
    "exp",
    "fit-content",
    "format",
    "grayscale",
    "has",
    "host",
    "hsl",
    "hsla",
    "hue-rotate",
    "hwb",
    "hypot",
    "inset",
    "invert",
    "is",
    "lab",
    "lang",
    "lch",
    "light-dark",
    "linear",
    "linear-gradient",
    "local",
    "log",
    "matrix",
    "matrix3d",
    "max",
    "min",
    "minmax",
    "mod",
    "not",
    "nth-child",
    "nth-last-child",
    "nth-last-of-type",
    "nth-of-type",
    "oklab",
    "oklch",
    "opacity",
    "part",
    "perspective",
    "polygon",
    "pow",
    "radial-gradient",
    "rect",
    "rem",
    "repeat",
    "repeating-conic-gradient",
    "repeating-linear-gradient",
    "repeating-radial-gradient",
    "rgb",
    "rgba",
    "rotate",
    "rotate3d",
    "rotatex",
    "rotatey",
    "rotatez",
    "round",
    "saturate",
    "scale",
    "scale3d",
    "scalex",
    "scaley",
    "scalez",
    "selector",
    "sepia",
    "sign",
    "sin",
    "skew",
    "skewx",
    "skewy",
    "slotted",
    "sqrt",
    "steps",
    "tan",
    "translate",
    "translate3d",
    "translatex",
    "translatey",
    "translatez",
    "var",
    "where",
};

// At-rules that group or describe rules and load nothing (@import and
// @font-face are left off).
constexpr const char* AT_RULES[] = {
    "-moz-keyframes",
    "-webkit-keyframes",
    "charset",
    "container",
    "counter-style",
    "font-feature-values",
    "font-palette-values",
    "keyframes",
    "layer",
    "media",
    "namespace",
    "page",
    "property",
    "scope",
    "starting-style",
    "supports",
};

// Link schemes that open a page or hand an address to another program.
constexpr const char* SCHEMES[] = {
    "cid",  "ftp",  "geo", "http", "https", "irc",    "mailto", "mid",
    "news", "nntp", "sip", "sms",  "tel",   "webcal", "xmpp",
};

// Slots of a list's hash index: a power of two, four times the longest
// list's length, so that a name not listed most often meets an empty slot
// at once.
const unsigned NAME_SLOT_BITS = 9;
const std::size_t NAME_SLOTS = std::size_t{1} << NAME_SLOT_BITS;

// Where each name of a list stands by its key's hash: the key (0 for an
// empty slot, as no name's key is), the name's length and its place in the
// list, so that for a name of up to NAME_KEY_SIZE characters a compare of
// its key and one of its length tell a match.
struct NameIndex {
    uint64_t key[NAME_SLOTS];
    uint8_t length[NAME_SLOTS];
    uint8_t place[NAME_SLOTS];
    const char* name[NAME_SLOTS];
};

// A key's first slot: the high bits of a multiplication that mixes it.
constexpr std::size_t slotOf(uint64_t key) {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> (64 - NAME_SLOT_BITS));
}

// The length of a name, at compile time.
constexpr std::size_t nameLength(const char* name) {
    std::size_t length = 0;
    while (name[length] != '\0') {
        ++length;
    }
    return length;
}

// The list's index, built at compile time.
template <typename Entry, std::size_t N, typename NameOf>
constexpr NameIndex indexOf(const Entry (&list)[N], NameOf nameOf) {
    static_assert(N <= 0xff && 4 * N <= NAME_SLOTS, "a place per byte, and free slots");
    NameIndex index = {};
    for (std::size_t i = 0; i < N; ++i) {
        const char* name = nameOf(list[i]);
        std::size_t length = nameLength(name);
        uint64_t key = nameKey(name, length);
        std::size_t at = slotOf(key);
        while (index.key[at] != 0) {
            at = (at + 1) % NAME_SLOTS;
        }
        index.key[at] = key;
        index.length[at] = static_cast<uint8_t>(length);
        index.place[at] = static_cast<uint8_t>(i);
        index.name[at] = name;
    }
    return index;
}

// True when the length bytes at a and b are the same: names are short,
// and compared here rather than by a call.
inline bool sameBytes(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The place in a list of the name of up to NAME_KEY_SIZE characters whose
// key is key, or -1: its key and length tell it.
inline long findShort(const NameIndex& index, uint64_t key, std::size_t length) {
    for (std::size_t at = slotOf(key); index.key[at] != 0; at = (at + 1) % NAME_SLOTS) {
        if (index.key[at] == key && index.length[at] == length) {
            return index.place[at];
        }
    }
    return -1;
}

// findShort for a longer name: its characters past the key are compared
// too. Such names are few, and their search is kept apart so that the
// short names' stays small enough to be inlined where tags are read.
long findLong(const NameIndex& index, const char* name, std::size_t length, uint64_t key) {
    for (std::size_t at = slotOf(key); index.key[at] != 0; at = (at + 1) % NAME_SLOTS) {
        if (index.key[at] == key && index.length[at] == length &&
            sameBytes(index.name[at] + NAME_KEY_SIZE, name + NAME_KEY_SIZE,
                      length - NAME_KEY_SIZE)) {
            return index.place[at];
        }
    }
    return -1;
}

// The place in a list of name, whose key is key, or -1.
inline long find(const NameIndex& index, const char* name, std::size_t length, uint64_t key) {
    return length <= NAME_KEY_SIZE ? findShort(index, key, length)
                                   : findLong(index, name, length, key);
}

constexpr const char* itself(const char* name) {
    return name;
}

bool listed(const NameIndex& index, const char* name, std::size_t length) {
    return find(index, name, length, nameKey(name, length)) >= 0;
}

constexpr const char* entryName(const ElementEntry& entry) {
    return entry.name;
}

// True when each name of the list comes after the one before it.
template <typename Entry, std::size_t N, typename NameOf>
bool isSorted(const Entry (&list)[N], NameOf nameOf) {
    for (std::size_t i = 1; i < N; ++i) {
        if (std::strcmp(nameOf(list[i - 1]), nameOf(list[i])) >= 0) {
            return false;
        }
    }
    return true;
}

// True when the list's search finds each name on it at its place.
template <typename Entry, std::size_t N, typename NameOf>
bool findsItsNames(const Entry (&list)[N], const NameIndex& index, NameOf nameOf) {
    for (std::size_t i = 0; i < N; ++i) {
        const char* name = nameOf(list[i]);
        std::size_t length = std::strlen(name);
        if (find(index, name, length, nameKey(name, length)) != static_cast<long>(i)) {
            return false;
        }
    }
    return true;
}

// Each list's index.
constexpr NameIndex ELEMENT_INDEX = indexOf(ELEMENTS, entryName);
constexpr NameIndex ATTRIBUTE_INDEX = indexOf(ATTRIBUTES, itself);
constexpr NameIndex CSS_FUNCTION_INDEX = indexOf(CSS_FUNCTIONS, itself);
constexpr NameIndex AT_RULE_INDEX = indexOf(AT_RULES, itself);
constexpr NameIndex SCHEME_INDEX = indexOf(SCHEMES, itself);

// The names that stand for every longer name they begin, all of one length.
const std::size_t PREFIX_LENGTH = 5;
constexpr uint64_t PREFIX_KEYS[] = {nameKey("aria-", PREFIX_LENGTH),
                                    nameKey("data-", PREFIX_LENGTH)};
const uint64_t PREFIX_KEY_MASK = (uint64_t{1} << 8 * PREFIX_LENGTH) - 1;

}  // namespace

ElementRule elementRule(const char* name, std::size_t length, uint64_t key) {
    long at = find(ELEMENT_INDEX, name, length, key);
    return at >= 0 ? ELEMENTS[at].rule : ElementRule{false, TEXT_MARKUP, false, false, false};
}

ElementRule elementRule(const char* name, std::size_t length) {
    return elementRule(name, length, nameKey(name, length));
}

bool attributeAllowed(const char* name, std::size_t length, uint64_t key) {
    for (uint64_t prefix : PREFIX_KEYS) {
        if (length > PREFIX_LENGTH && (key & PREFIX_KEY_MASK) == prefix) {
            return true;
        }
    }
    return find(ATTRIBUTE_INDEX, name, length, key) >= 0;
}

bool attributeAllowed(const char* name, std::size_t length) {
    return attributeAllowed(name, length, nameKey(name, length));
}

bool cssFunctionAllowed(const char* name, std::size_t length) {
    return listed(CSS_FUNCTION_INDEX, name, length);
}

bool atRuleAllowed(const char* name, std::size_t length) {
    return listed(AT_RULE_INDEX, name, length);
}

bool schemeAllowed(const char* name, std::size_t length) {
    return listed(SCHEME_INDEX, name, length);
}

bool allowListsSorted() {
    return isSorted(ELEMENTS, entryName) && isSorted(ATTRIBUTES, itself) &&
           isSorted(CSS_FUNCTIONS, itself) && isSorted(AT_RULES, itself) &&
           isSorted(SCHEMES, itself);
}

bool allowListsFindTheirNames() {
    return findsItsNames(ELEMENTS, ELEMENT_INDEX, entryName) &&
           findsItsNames(ATTRIBUTES, ATTRIBUTE_INDEX, itself) &&
           findsItsNames(CSS_FUNCTIONS, CSS_FUNCTION_INDEX, itself) &&
           findsItsNames(AT_RULES, AT_RULE_INDEX, itself) &&
           findsItsNames(SCHEMES, SCHEME_INDEX, itself);
}
