/*
 * Turns a scene layer in USD's text format into a UsdLayer tree and back, accepting a limited
 * subset of the format. parse() runs a recursive-descent Parser over the text and then validate();
 * write() runs validate() first and then appends the prims depth first. The Parser judges syntax,
 * value types and missing properties and reports a line number, while validate() judges ranges,
 * sizes and links between prims and reports prim paths, so a layer built in code meets the same
 * rules. Refusals are thrown as SceneFileError. Reader and writer share conventions that must
 * change together, such as operation names, quaternion order and matrix rows.
 */
#include "platform/scene/UsdaLayer.h"

#include <glm/gtc/matrix_inverse.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace platform::Usda {
namespace {

// The position in this table is the operation's rank: the parser compares these indices to enforce
// the order, and writePrim() picks names by the same indices. Reordering the entries would change
// which files are accepted.
const char* const opNames[3] = {"xformOp:translate", "xformOp:orient", "xformOp:scale"};

// Tests characters by ASCII ranges, so the result does not depend on the locale. "Arm_2" passes;
// "2Arm", "Left Arm" and an empty name do not. Because quotes, slashes and angle brackets are
// excluded, accepted names can be joined into paths and written without escaping.
bool isIdentifier(std::string_view name) {
    if (name.empty()) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Checks one part of a joint path between slashes. Unlike isIdentifier() it lets a digit come
// first, so "01_hip" is a valid joint part though it would not be a valid prim name.
bool isJointComponent(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Gives the type keyword that the writer puts after "def". These spellings must match the ones
// primAfterDef() compares with, or written layers could not be read back.
const char* typeName(UsdPrimType type) {
    switch (type) {
    case UsdPrimType::xform: return "Xform";
    case UsdPrimType::scope: return "Scope";
    case UsdPrimType::skelRoot: return "SkelRoot";
    case UsdPrimType::mesh: return "Mesh";
    case UsdPrimType::skeleton: return "Skeleton";
    case UsdPrimType::material: return "Material";
    }
    // Reached only by a value outside the listed enumerators; it gives the function a defined
    // result in that case.
    return "Xform";
}

// ---------------------------------------------------------------------------------------------
// Reading

class Parser {
public:
    // Keeps a view and copies nothing, so the text must outlive the parser. The results own their
    // strings and arrays, so the text may go once layer() has returned.
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads the whole text: header, optional settings in parentheses, then prim definitions to the
    // end. It starts from the initial position and line, so a parser object serves for one call.
    UsdLayer layer() {
        static constexpr std::string_view header = "#usda 1.0";
        // The character after the header must be white space or the end of the text. Without that
        // test "#usda 1.01" would pass, because its first nine characters match.
        if (text_.substr(0, header.size()) != header ||
            (text_.size() > header.size() && text_[header.size()] != '\n' && text_[header.size()] != '\r' &&
             text_[header.size()] != ' ' && text_[header.size()] != '\t'))
            fail("the layer does not begin with \"#usda 1.0\".");
        pos_ = header.size();
        skipLine();
        UsdLayer layer;
        if (accept('(')) layerMetadata(layer);
        std::set<std::string> names;
        while (!atEnd()) {
            expectWord("def", "a prim definition (def)");
            UsdPrim prim = primAfterDef("", 1);
            // The name is put in the set before the prim is moved into the layer; after the move
            // prim.name could no longer be relied on.
            if (!names.insert(prim.name).second) fail("the prim name \"" + prim.name + "\" is used twice.");
            layer.prims.push_back(std::move(prim));
        }
        return layer;
    }

private:
    // Reports the line the parser has reached. Tokens do not skip the white space behind them, so
    // an error raised straight after reading a token names that token's line; after a failed peek
    // it names the line of the next token.
    [[noreturn]] void fail(const std::string& message) const {
        throw SceneFileError("Line " + std::to_string(line_) + " of the scene layer: " + message);
    }

    // Stops in front of the line break instead of passing it, because skip() is where lines are
    // counted.
    void skipLine() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }
    // Passes white space and "#" comments before a token and keeps line_ in step. Strings and prim
    // paths scan the text directly, so a "#" inside them is an ordinary character.
    void skip() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                skipLine();
            } else {
                break;
            }
        }
    }
    bool atEnd() {
        skip();
        return pos_ >= text_.size();
    }
    // Shows the next significant character without consuming it, though the space before it is
    // passed for good. At the end of the text it gives a zero character, which matches none of the
    // punctuation the callers ask for.
    char peek() {
        skip();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // The basis of the optional parts and the loops: on a mismatch nothing but white space has
    // been consumed, so the caller can try another reading.
    bool accept(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    void expect(char c) {
        if (!accept(c)) fail(std::string("expected \"") + c + "\".");
    }
    // A name, a keyword or a value type (with its "[]").
    std::string word(const char* what = "a name") {
        // The colon counts as part of a word, so "primvars:skel:jointIndices" is read in one
        // piece. A word may also begin with a digit here; where an identifier is required,
        // isIdentifier() is applied separately.
        skip();
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':')
                ++pos_;
            else
                break;
        }
        if (pos_ == start) fail(std::string("expected ") + what + ".");
        // The brackets belong to the type only when they follow without a space: "int[] indices"
        // gives "int[]" and then "indices". This runs after the empty check, so "[]" alone is not
        // a word.
        if (text_.substr(pos_, 2) == "[]") pos_ += 2;
        return std::string(text_.substr(start, pos_ - start));
    }
    // On a mismatch the word has already been consumed, which does no harm because fail() throws
    // and parsing does not resume.
    void expectWord(std::string_view expected, const char* what) {
        if (word(what) != expected) fail(std::string("expected ") + what + ".");
    }
    std::string string() {
        if (peek() != '"') fail("expected a quoted string.");
        ++pos_;
        std::string out;
        while (true) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') fail("a string is not closed on its line.");
            char c = text_[pos_++];
            if (c == '"') return out;
            if (c == '\\') {
                if (pos_ >= text_.size()) fail("a string is not closed on its line.");
                c = text_[pos_++];
                if (c == 'n')
                    c = '\n';
                else if (c == 't')
                    c = '\t';
            }
            out.push_back(c);
        }
    }
    // Takes the longest run that could be a number, letters included, and leaves the judgement to
    // the callers. So "1e-5" stays whole, and "12abc" is rejected as one token instead of being
    // read as 12 with "abc" left over.
    std::string_view numberText() {
        skip();
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' ||
                c == '.')
                ++pos_;
            else
                break;
        }
        if (pos_ == start) fail("expected a number.");
        return text_.substr(start, pos_ - start);
    }
    double real() {
        const std::string_view t = numberText();
        double value = 0;
        // from_chars ignores the locale, so the decimal separator is always a point. It takes no
        // leading plus sign, so "+1" is refused.
        const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (error == std::errc::result_out_of_range) fail("the number " + std::string(t) + " is out of range.");
        if (error != std::errc() || end != t.data() + t.size()) fail("\"" + std::string(t) + "\" is not a number.");
        // from_chars accepts "inf" and "nan" as valid text, so they have to be turned away
        // separately.
        if (!std::isfinite(value)) fail("the number " + std::string(t) + " is not finite.");
        return value;
    }
    // Parses straight to float instead of narrowing a double, which avoids rounding twice. This
    // also lets a float printed by number() come back as the same value.
    float single() {
        const std::string_view t = numberText();
        float value = 0;
        auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (error == std::errc::result_out_of_range) {
            // A value too small for a float reads as its nearest float; one too large is refused.
            double wide = 0;
            const auto [wideEnd, wideError] = std::from_chars(t.data(), t.data() + t.size(), wide);
            if (wideError != std::errc::result_out_of_range && wideError != std::errc())
                fail("\"" + std::string(t) + "\" is not a number.");
            // from_chars gives the same error for too large and too small, and the double tells
            // them apart. 1e-50 is below 1 in size, so it is kept and becomes 0 as a float; 1e39
            // is not below 1 and is refused.
            if (wideError != std::errc() || !(std::fabs(wide) < 1.0))
                fail("the number " + std::string(t) + " is out of range.");
            value = static_cast<float>(wide);
            // The results of the wide parse replace those of the failed one, so the checks below
            // treat both routes alike. For "1e-50x" the end lies before the "x" and the text is
            // still refused.
            end = wideEnd;
            error = std::errc();
        }
        if (error != std::errc() || end != t.data() + t.size()) fail("\"" + std::string(t) + "\" is not a number.");
        if (!std::isfinite(value)) fail("the number " + std::string(t) + " is not finite.");
        return value;
    }
    // Parses into a wider type first, so that 3000000000 is reported as out of range rather than
    // as malformed. "1.5" stops at the point, leaves text unread and is therefore not an integer.
    std::int32_t integer() {
        const std::string_view t = numberText();
        long long value = 0;
        const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (error == std::errc() && end == t.data() + t.size() &&
            (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()))
            fail("the integer " + std::string(t) + " is out of range.");
        if (error != std::errc() || end != t.data() + t.size()) fail("\"" + std::string(t) + "\" is not an integer.");
        return static_cast<std::int32_t>(value);
    }

    // Reads a bracketed, comma-separated list and calls element once per entry; element must
    // consume the entry and store it. "[]" is an empty list. After a comma another entry is
    // required, so "[1, 2, ]" fails.
    template <class F> void list(F element) {
        expect('[');
        if (accept(']')) return;
        do {
            element();
        } while (accept(','));
        expect(']');
    }
    // Reads exactly N values in parentheses into value[0] to value[N - 1]. The scalar function
    // decides the precision: real() for double data, single() for float data.
    template <int N, class T, class F> void tuple(T& value, F scalar) {
        expect('(');
        for (int i = 0; i < N; ++i) {
            if (i > 0) expect(',');
            value[i] = scalar();
        }
        expect(')');
    }
    glm::vec2 vec2() {
        glm::vec2 v;
        tuple<2>(v, [&] { return single(); });
        return v;
    }
    glm::vec3 vec3() {
        glm::vec3 v;
        tuple<3>(v, [&] { return single(); });
        return v;
    }
    glm::dvec3 dvec3() {
        glm::dvec3 v;
        tuple<3>(v, [&] { return real(); });
        return v;
    }
    // The file gives the real part first: (1, 0, 0, 0) is no rotation. The values go through an
    // array and the w, x, y, z constructor because indexing a glm quaternion follows its storage
    // order, which need not start with w.
    glm::quat quat() {
        float v[4];
        tuple<4>(v, [&] { return single(); });
        return glm::quat(v[0], v[1], v[2], v[3]);
    }
    glm::dmat4 matrix() {
        glm::dmat4 m;
        expect('(');
        for (int row = 0; row < 4; ++row) {
            if (row > 0) expect(',');
            glm::dvec4 r;
            tuple<4>(r, [&] { return real(); });
            m[row] = r; // a row of the written matrix is a column of glm's
        }
        expect(')');
        return m;
    }
    std::vector<glm::vec3> vec3Array() {
        std::vector<glm::vec3> out;
        list([&] { out.push_back(vec3()); });
        return out;
    }
    std::vector<std::int32_t> intArray() {
        std::vector<std::int32_t> out;
        list([&] { out.push_back(integer()); });
        return out;
    }
    std::vector<std::string> tokenArray() {
        std::vector<std::string> out;
        list([&] { out.push_back(string()); });
        return out;
    }

    // Reads settings until the closing parenthesis, which the caller's opening one has started. A
    // bare string is documentation and may occur repeatedly, while a named setting may occur once.
    // An unknown setting is refused rather than dropped, so a file is not read with part of its
    // meaning lost.
    void layerMetadata(UsdLayer& layer) {
        std::set<std::string> seen;
        while (!accept(')')) {
            if (peek() == '"') {
                string(); // documentation
                continue;
            }
            const std::string key = word("a layer setting");
            if (!seen.insert(key).second) fail("the layer setting " + key + " is given twice.");
            expect('=');
            if (key == "defaultPrim") {
                layer.defaultPrim = string();
            } else if (key == "upAxis") {
                // The axis is checked but not stored. A UsdLayer is therefore always Y-up, and
                // write() can state that without asking the layer.
                if (string() != "Y") fail("only the up axis \"Y\" is supported.");
            } else if (key == "metersPerUnit") {
                layer.metersPerUnit = real();
            } else if (key == "doc") {
                string();
            } else {
                fail("the layer setting " + key + " is not supported.");
            }
        }
    }

    // Checks the form of the settings and drops their values, so kind, doc and apiSchemas do not
    // survive a read followed by a write.
    void primMetadata() {
        while (!accept(')')) {
            std::string key = word("a prim setting");
            // "prepend" is a list-editing word in front of the real key, as in prepend apiSchemas
            // = [...]. It is passed over because the list itself is not kept.
            if (key == "prepend") key = word("a prim setting");
            expect('=');
            if (key == "kind" || key == "doc")
                string();
            else if (key == "apiSchemas")
                tokenArray();
            else
                fail("the prim setting " + key + " is not supported.");
        }
    }

    // Absent values stay empty, so the caller can tell an omitted setting from a given one and
    // decide whether it was required.
    struct AttributeMetadata {
        std::optional<std::string> interpolation;
        std::optional<std::int32_t> elementSize;
    };
    // Reads the optional parentheses after an attribute's value. The flags say which settings make
    // sense for this attribute: interpolation for primvars and normals, elementSize for the two
    // skinning primvars.
    AttributeMetadata attributeMetadata(const std::string& name, bool primvar, bool skinning) {
        AttributeMetadata meta;
        if (!accept('(')) return meta;
        while (!accept(')')) {
            const std::string key = word("an attribute setting");
            expect('=');
            // The test for an empty meta.interpolation also catches repetition: a second
            // interpolation fails this condition and ends in the refusal below. elementSize works
            // the same way.
            if (key == "interpolation" && (primvar || name == "normals") && !meta.interpolation) {
                meta.interpolation = string();
                if (*meta.interpolation != "vertex")
                    fail("the interpolation of " + name + " is \"" + *meta.interpolation +
                         "\"; only \"vertex\" is supported.");
            } else if (key == "elementSize" && skinning && !meta.elementSize) {
                meta.elementSize = integer();
            } else {
                fail("the setting " + key + " of " + name + " is not supported.");
            }
        }
        return meta;
    }

    // Reads the text between angle brackets as it stands; whether the path leads to a suitable
    // prim is checked later, when all prims are known. "<>" gives an empty string, which
    // checkBinding() takes as no binding.
    std::string path() {
        if (peek() != '<') fail("expected a prim path in <...>.");
        const std::size_t start = ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '>' && text_[pos_] != '\n') ++pos_;
        if (pos_ >= text_.size() || text_[pos_] != '>') fail("a prim path is not closed on its line.");
        // The length uses the position of ">" and the increment then steps past it. For "</A>" the
        // start is just after "<" and the result is "/A".
        return std::string(text_.substr(start, pos_++ - start));
    }

    // Reads a GeomSubset, a named group of the mesh's faces that may have its own material. The
    // caller has consumed "def GeomSubset". Face numbers are not checked here, since
    // faceVertexCounts may come later in the mesh body.
    UsdGeomSubset subsetAfterDef(const std::string& meshPath) {
        UsdGeomSubset subset;
        subset.name = string();
        if (!isIdentifier(subset.name)) fail("\"" + subset.name + "\" is not a valid prim name.");
        if (accept('(')) primMetadata();
        expect('{');
        bool hasIndices = false;
        bool hasFamily = false;
        // Relationships and attributes share this set, so a property name can be used once in a
        // subset, whichever kind it is.
        std::set<std::string> seen;
        while (!accept('}')) {
            std::string type = word("a property");
            if (type == "rel") {
                const std::string name = word("a relationship name");
                const std::string where = name + " of " + meshPath + "/" + subset.name;
                if (name != "material:binding") fail("the relationship " + where + " is not supported.");
                if (!seen.insert(name).second) fail("the relationship " + where + " is given twice.");
                expect('=');
                subset.material = path();
                continue;
            }
            // "uniform" comes before the value type and has no effect on what is stored, so the
            // real type is read in its place.
            if (type == "uniform") type = word("a value type");
            const std::string name = word("an attribute name");
            const std::string where = name + " of " + meshPath + "/" + subset.name;
            if (!seen.insert(name).second) fail("the attribute " + where + " is given twice.");
            if (!accept('=')) fail("the attribute " + where + " has no value.");
            if (name == "indices" && type == "int[]") {
                subset.indices = intArray();
                hasIndices = true;
            } else if (name == "familyName" && type == "token") {
                if (string() != "materialBind")
                    fail("only material subsets (familyName \"materialBind\") are supported.");
                hasFamily = true;
            } else if (name == "elementType" && type == "token") {
                if (string() != "face") fail("only face subsets are supported.");
            } else {
                fail("the attribute " + type + " " + where + " is not supported.");
            }
            // Attribute settings would start with a parenthesis. Looking for one here gives a
            // clear message instead of a failure to read the next property.
            if (peek() == '(') fail("the attribute " + where + " takes no settings.");
        }
        // Both are required because without indices the subset covers nothing definite, and
        // without the family name it cannot be known to assign materials. elementType may be left
        // out and then counts as "face".
        if (!hasIndices || !hasFamily)
            fail("the subset " + meshPath + "/" + subset.name + " needs indices and familyName \"materialBind\".");
        return subset;
    }

    // After "def": the type, the name, the settings and the body.
    UsdPrim primAfterDef(const std::string& parentPath, int depth) {
        // Checked before anything of the prim is read, so that deeply nested input ends in an
        // error instead of exhausting the stack through recursion.
        if (depth > maximumDepth) fail("prims are nested more than " + std::to_string(maximumDepth) + " deep.");
        const std::string type = word("a prim type");
        UsdPrim prim;
        if (type == "Xform")
            prim.type = UsdPrimType::xform;
        else if (type == "Scope")
            prim.type = UsdPrimType::scope;
        else if (type == "SkelRoot")
            prim.type = UsdPrimType::skelRoot;
        else if (type == "Mesh")
            prim.type = UsdPrimType::mesh;
        else if (type == "Skeleton")
            prim.type = UsdPrimType::skeleton;
        else if (type == "Material")
            prim.type = UsdPrimType::material;
        else if (type == "GeomSubset")
            fail("a GeomSubset may only stand inside a Mesh.");
        else
            fail("the prim type " + type + " is not supported.");
        prim.name = string();
        if (!isIdentifier(prim.name)) fail("\"" + prim.name + "\" is not a valid prim name.");
        const std::string path = parentPath + "/" + prim.name;
        if (accept('(')) primMetadata();
        expect('{');

        // Scope and Material have no transform. For them the xformOp names match no branch below
        // and are refused as unsupported.
        const bool xformable = prim.type != UsdPrimType::scope && prim.type != UsdPrimType::material;
        std::optional<std::vector<std::string>> order;
        std::set<std::string> seen;
        std::set<std::string> childNames;
        // Data for the possible prim types is gathered in locals, and only the part that fits
        // prim.type is moved into the prim at the end. The other optionals stay empty, as
        // validatePrims() demands.
        UsdMesh mesh;
        UsdSkeleton skeleton;
        UsdSkinning skinning;
        UsdMaterial material;
        // Set when the matching primvar has been read. They record both that it was present and
        // how many values it has per point.
        std::optional<std::int32_t> indexSize, weightSize;
        bool hasRel = false;
        bool hasBinding = false;

        while (!accept('}')) {
            std::string keyword = word("a property or a prim");
            if (keyword == "def") {
                // Saved now because reading the child moves line_ to the end of its body. A
                // duplicate name is then reported at the definition's first line; resetting line_
                // is harmless since fail() throws.
                const int definedOn = line_;
                if (prim.type == UsdPrimType::mesh) {
                    expectWord("GeomSubset", "a GeomSubset (a Mesh holds nothing else)");
                    UsdGeomSubset subset = subsetAfterDef(path);
                    if (!childNames.insert(subset.name).second)
                        fail("the prim name \"" + subset.name + "\" is used twice in " + path + ".");
                    mesh.subsets.push_back(std::move(subset));
                    continue;
                }
                if (prim.type == UsdPrimType::skeleton) fail("a Skeleton holds no prims.");
                if (prim.type == UsdPrimType::material) fail("a Material holds no prims.");
                // Children are read completely, with their own descendants, before they are
                // attached. The parent's path is passed down only for error messages, since prims
                // store just their names.
                UsdPrim child = primAfterDef(path, depth + 1);
                if (!childNames.insert(child.name).second) {
                    line_ = definedOn;
                    fail("the prim name \"" + child.name + "\" is used twice in " + path + ".");
                }
                prim.children.push_back(std::move(child));
                continue;
            }
            if (keyword == "rel") {
                const std::string name = word("a relationship name");
                const bool binding = name == "material:binding";
                // Meshes alone have relationships here: the skeleton that deforms them and the
                // material that covers them. Both are kept as path text and resolved in
                // validateMesh().
                if ((name != "skel:skeleton" && !binding) || prim.type != UsdPrimType::mesh)
                    fail("the relationship " + name + " of " + path + " is not supported.");
                if (binding ? hasBinding : hasRel)
                    fail("the relationship " + name + " of " + path + " is given twice.");
                expect('=');
                if (binding) {
                    // The local string called path hides the method of that name, hence the
                    // explicit this.
                    mesh.material = this->path();
                    hasBinding = true;
                } else {
                    skinning.skeleton = this->path();
                    hasRel = true;
                }
                continue;
            }
            const std::string valueType = keyword == "uniform" ? word("a value type") : keyword;
            const std::string name = word("an attribute name");
            const std::string where = name + " of " + path;
            auto unsupported = [&] { fail("the attribute " + valueType + " " + where + " is not supported."); };
            // The name alone is the key, so declaring the same attribute again with a different
            // type is also a duplicate.
            if (!seen.insert(name).second) fail("the attribute " + where + " is given twice.");
            if (!accept('=')) fail("the attribute " + where + " has no value.");
            const bool isMesh = prim.type == UsdPrimType::mesh;
            const bool isSkeleton = prim.type == UsdPrimType::skeleton;
            const bool isMaterial = prim.type == UsdPrimType::material;
            const bool skinningPrimvar = name == "primvars:skel:jointIndices" || name == "primvars:skel:jointWeights";
            // Name and value type must both match. "float3 xformOp:translate" ends in
            // unsupported() even though it has three numbers, so the precision in the file is the
            // one stored.
            if (xformable && name == "xformOp:translate" && valueType == "double3")
                prim.xform.translate = dvec3();
            else if (xformable && name == "xformOp:orient" && valueType == "quatf")
                prim.xform.orient = quat();
            else if (xformable && name == "xformOp:scale" && valueType == "float3")
                prim.xform.scale = vec3();
            else if (xformable && name == "xformOpOrder" && valueType == "token[]")
                order = tokenArray();
            else if (isMesh && name == "points" && valueType == "point3f[]")
                mesh.points = vec3Array();
            else if (isMesh && name == "normals" && valueType == "normal3f[]")
                mesh.normals = vec3Array();
            else if (isMesh && name == "primvars:st" && valueType == "texCoord2f[]")
                list([&] { mesh.st.push_back(vec2()); });
            else if (isMesh && name == "faceVertexCounts" && valueType == "int[]")
                mesh.faceVertexCounts = intArray();
            else if (isMesh && name == "faceVertexIndices" && valueType == "int[]")
                mesh.faceVertexIndices = intArray();
            else if (isMesh && name == "primvars:skel:jointIndices" && valueType == "int[]")
                skinning.jointIndices = intArray();
            else if (isMesh && name == "primvars:skel:jointWeights" && valueType == "float[]")
                list([&] { skinning.jointWeights.push_back(single()); });
            else if (isSkeleton && name == "joints" && valueType == "token[]")
                skeleton.joints = tokenArray();
            else if (isSkeleton && name == "bindTransforms" && valueType == "matrix4d[]")
                list([&] { skeleton.bindTransforms.push_back(matrix()); });
            else if (isSkeleton && name == "restTransforms" && valueType == "matrix4d[]")
                list([&] { skeleton.restTransforms.push_back(matrix()); });
            else if (isMaterial && name == "inputs:diffuseColor" && valueType == "color3f")
                material.diffuseColor = vec3();
            else if (isMaterial && name == "inputs:roughness" && valueType == "float")
                material.roughness = single();
            else if (isMaterial && name == "inputs:metallic" && valueType == "float")
                material.metallic = single();
            else if (isMaterial && name == "inputs:emissiveColor" && valueType == "color3f")
                material.emissiveColor = vec3();
            else
                unsupported();

            const bool primvar = name == "primvars:st" || skinningPrimvar;
            // Settings follow the value in the text, so this has to run after the branch that
            // consumed the value.
            const AttributeMetadata meta = attributeMetadata(name, primvar, skinningPrimvar);
            // A primvar must state per-vertex values, because the data is matched to the points
            // one to one. Normals may leave the setting out and are still held to one per point by
            // validateMesh().
            if (primvar && !meta.interpolation) fail("the attribute " + where + " needs interpolation = \"vertex\".");
            // Without an elementSize there is one joint per point. The default also fills the
            // optional, which marks the primvar as present for the skinning check below.
            if (name == "primvars:skel:jointIndices") indexSize = meta.elementSize.value_or(1);
            if (name == "primvars:skel:jointWeights") weightSize = meta.elementSize.value_or(1);
        }

        // Transform operations: exactly those given, named in the order translate, orient, scale.
        const bool given[3] = {prim.xform.translate.has_value(), prim.xform.orient.has_value(),
                               prim.xform.scale.has_value()};
        bool listed[3] = {false, false, false};
        int last = -1;
        // Translate, scale gives the indices 0 and 2, which rise from the initial -1 and are
        // accepted. Scale, translate gives 2 and then 0 and is refused; so is a repetition,
        // because an equal index does not rise. A missing order counts as an empty list.
        for (const std::string& op : order.value_or(std::vector<std::string>{})) {
            int index = -1;
            for (int i = 0; i < 3; ++i)
                if (op == opNames[i]) index = i;
            if (index < 0) fail("the transform operation \"" + op + "\" of " + path + " is not supported.");
            if (index <= last)
                fail("the transform operations of " + path + " must run translate, orient, scale, each once.");
            if (!given[index]) fail("the transform operation " + op + " of " + path + " has no value.");
            listed[index] = true;
            last = index;
        }
        // A value left out of the order would not be part of the transform, so it is refused
        // rather than silently applied or dropped.
        for (int i = 0; i < 3; ++i)
            if (given[i] && !listed[i])
                fail("the transform operation " + std::string(opNames[i]) + " of " + path +
                     " is not in its xformOpOrder.");

        if (prim.type == UsdPrimType::mesh) {
            // A name enters seen before its type is tested, but a wrong type has already thrown,
            // so by now seen means read and stored. An empty array still counts as given;
            // validateMesh() refuses a mesh without points or faces.
            for (const char* required : {"points", "normals", "primvars:st", "faceVertexCounts", "faceVertexIndices"})
                if (!seen.count(required)) fail("the mesh " + path + " has no " + required + ".");
            // Skinning is all or nothing: any one of its three parts makes the other two
            // necessary. With none of them mesh.skinning stays empty and the mesh is rigid.
            const bool anySkinning = hasRel || indexSize || weightSize;
            if (anySkinning) {
                if (!hasRel || !indexSize || !weightSize)
                    fail("the skinned mesh " + path +
                         " needs primvars:skel:jointIndices, primvars:skel:jointWeights and skel:skeleton together.");
                // One elementSize is kept for both arrays, since entry k of the indices belongs to
                // entry k of the weights.
                if (*indexSize != *weightSize)
                    fail("the joint indices and weights of " + path + " have different element sizes.");
                skinning.elementSize = *indexSize;
                mesh.skinning = std::move(skinning);
            }
            prim.mesh = std::move(mesh);
        } else if (prim.type == UsdPrimType::skeleton) {
            for (const char* required : {"joints", "bindTransforms", "restTransforms"})
                if (!seen.count(required)) fail("the skeleton " + path + " has no " + required + ".");
            prim.skeleton = std::move(skeleton);
        } else if (prim.type == UsdPrimType::material) {
            // Inputs absent from the file keep the values UsdMaterial starts with; unlike mesh and
            // skeleton data, none of them is required.
            prim.material = material;
        }
        return prim;
    }

    std::string_view text_;
    // Offset of the next unread character. It may equal the size of the text, so each direct
    // access is preceded by a bounds test.
    std::size_t pos_ = 0;
    int line_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Validation

[[noreturn]] void refuse(const std::string& message) { throw SceneFileError(message); }

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Tests all sixteen entries, because a product of finite matrices can overflow in any of them.
bool finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}
bool finite(const Transform& t) {
    return finite(t.scale) && finite(t.translation) && std::isfinite(t.rotation.w) &&
           finite(glm::vec3(t.rotation.x, t.rotation.y, t.rotation.z));
}
// False for NaN and infinities as well.
bool fitsFloat(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }
bool fitsFloat(const glm::dmat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!fitsFloat(m[c][r])) return false;
    return true;
}

// Top-level prims are 1 deep; the parser counts the same way.
void checkDepth(int depth) {
    // Repeated here because a layer built in code has not passed through the parser. It limits the
    // recursion of both validation passes.
    if (depth > maximumDepth)
        refuse("The scene's prims are nested more than " + std::to_string(maximumDepth) + " deep.");
}

using SkeletonMap = std::map<std::string, const UsdSkeleton*>;
using MaterialSet = std::set<std::string>;

// The first validation pass: notes each skeleton and material by its full path, such as
// "/Root/Rig". The map holds pointers into the prims, so the layer must stay unchanged while it is
// in use. If two prims share a path the first skeleton is kept, and validatePrims() refuses the
// duplicate afterwards.
void collectSkeletons(const std::vector<UsdPrim>& prims, const std::string& parent, int depth, SkeletonMap& into,
                      MaterialSet& materials) {
    for (const UsdPrim& prim : prims) {
        checkDepth(depth);
        const std::string path = parent + "/" + prim.name;
        if (prim.type == UsdPrimType::skeleton && prim.skeleton) into.emplace(path, &*prim.skeleton);
        if (prim.type == UsdPrimType::material && prim.material) materials.insert(path);
        collectSkeletons(prim.children, path, depth + 1, into, materials);
    }
}

// An empty path means unbound and is allowed. Otherwise the text must equal a collected path
// exactly, so it has to be absolute, with its leading slash.
void checkBinding(const std::string& material, const std::string& path, const MaterialSet& materials) {
    if (!material.empty() && !materials.contains(material))
        refuse("The " + path + " is bound to " + material + ", which is not a Material of the scene.");
}

bool isUnit(float value) { return value >= 0.0f && value <= 1.0f; } // false for NaN
bool isUnit(glm::vec3 v) { return isUnit(v.x) && isUnit(v.y) && isUnit(v.z); }

void validateMaterial(const UsdMaterial& material, const std::string& path) {
    if (!isUnit(material.diffuseColor) || !isUnit(material.roughness) || !isUnit(material.metallic) ||
        !isUnit(material.emissiveColor))
        refuse("The material " + path + " has an input outside 0 to 1.");
}

// Checks run from sizes to contents, because later steps index arrays whose lengths earlier steps
// have established. Keep that order when adding checks.
void validateMesh(const UsdMesh& mesh, const std::string& path, const SkeletonMap& skeletons,
                  const MaterialSet& materials) {
    checkBinding(mesh.material, "mesh " + path, materials);
    const std::size_t count = mesh.points.size();
    if (count == 0) refuse("The mesh " + path + " has no points.");
    // Point numbers are stored as signed 32-bit integers, so points beyond that limit could not be
    // named by a face.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        refuse("The mesh " + path + " has too many points.");
    if (mesh.normals.size() != count)
        refuse("The mesh " + path + " has " + std::to_string(mesh.normals.size()) + " normals for " +
               std::to_string(count) + " points.");
    if (mesh.st.size() != count)
        refuse("The mesh " + path + " has " + std::to_string(mesh.st.size()) + " texture coordinates for " +
               std::to_string(count) + " points.");
    for (std::size_t i = 0; i < count; ++i)
        if (!finite(mesh.points[i]) || !finite(mesh.normals[i]) || !finite(mesh.st[i]))
            refuse("The mesh " + path + " has a number that is not finite at point " + std::to_string(i) + ".");
    const std::size_t faces = mesh.faceVertexCounts.size();
    if (faces == 0) refuse("The mesh " + path + " has no faces.");
    for (std::int32_t n : mesh.faceVertexCounts)
        if (n != 3)
            refuse("The mesh " + path + " has a face of " + std::to_string(n) + " vertices; only triangles are read.");
    // Since each face has three vertices, 12 faces need exactly 36 indices. Triangle f then starts
    // at index 3 * f without any running sum.
    if (mesh.faceVertexIndices.size() != faces * 3)
        refuse("The mesh " + path + " has " + std::to_string(mesh.faceVertexIndices.size()) +
               " face vertex indices for " + std::to_string(faces) + " triangles.");
    for (std::size_t i = 0; i < mesh.faceVertexIndices.size(); ++i) {
        const std::int32_t index = mesh.faceVertexIndices[i];
        // The negative case is tested first; converted to an unsigned type, -1 would become a huge
        // number.
        if (index < 0 || static_cast<std::size_t>(index) >= count)
            refuse("The mesh " + path + " has a face vertex index (" + std::to_string(index) + ") outside its " +
                   std::to_string(count) + " points.");
    }

    // One counter per face, used to show that the subsets divide the mesh completely. Without
    // subsets it stays empty, so neither the duplicate nor the completeness test has anything to
    // do and the mesh's own binding covers all faces.
    std::vector<char> owned(mesh.subsets.empty() ? 0 : faces, 0);
    std::set<std::string> names;
    for (const UsdGeomSubset& subset : mesh.subsets) {
        const std::string where = path + "/" + subset.name;
        if (!isIdentifier(subset.name) || !names.insert(subset.name).second)
            refuse("The subset " + where + " needs a unique valid name.");
        checkBinding(subset.material, "subset " + where, materials);
        for (std::int32_t face : subset.indices) {
            if (face < 0 || static_cast<std::size_t>(face) >= faces)
                refuse("The subset " + where + " names a face (" + std::to_string(face) + ") outside the mesh's " +
                       std::to_string(faces) + " triangles.");
            // The increment yields the old count, so the first mention passes and the second is
            // refused. With subsets [0, 1] and [1, 2], face 1 is found with a count of 1. A face
            // repeated within one subset is stopped here too.
            if (owned[static_cast<std::size_t>(face)]++)
                refuse("The face " + std::to_string(face) + " of " + path + " belongs to more than one subset.");
        }
    }
    // Leaves no face without a subset: for three faces and a single subset [0, 2], counter 1 is
    // still zero and face 1 is reported.
    for (std::size_t f = 0; f < owned.size(); ++f)
        if (!owned[f]) refuse("The face " + std::to_string(f) + " of " + path + " belongs to no subset.");

    if (const auto& skin = mesh.skinning) {
        const auto found = skeletons.find(skin->skeleton);
        if (found == skeletons.end())
            refuse("The mesh " + path + " is bound to " + skin->skeleton + ", which is not a Skeleton of the scene.");
        const std::size_t joints = found->second->joints.size();
        // Must come before the multiplication below, where a negative size converted to an
        // unsigned type would give a meaningless total.
        if (skin->elementSize < 1 || skin->elementSize > 4)
            refuse("The mesh " + path + " gives " + std::to_string(skin->elementSize) +
                   " joints per point; 1 to 4 are supported.");
        // Values are stored point after point: 100 points with 4 joints each need 400 indices and
        // 400 weights.
        const std::size_t values = count * static_cast<std::size_t>(skin->elementSize);
        if (skin->jointIndices.size() != values || skin->jointWeights.size() != values)
            refuse("The skinning data of " + path + " does not give every point " + std::to_string(skin->elementSize) +
                   " joint indices and weights.");
        for (std::int32_t j : skin->jointIndices)
            if (j < 0 || static_cast<std::size_t>(j) >= joints)
                refuse("The mesh " + path + " names a joint (" + std::to_string(j) + ") outside its skeleton's " +
                       std::to_string(joints) + " joints.");
        // Weights need only be finite here. Their sum is not tested, so code that uses them cannot
        // assume that it is 1.
        for (float w : skin->jointWeights)
            if (!std::isfinite(w)) refuse("The mesh " + path + " has a joint weight that is not finite.");
    }
}

// Joints are paths such as "Hips/Spine", listed with parents first. The function derives each
// joint's parent from its path, then uses the parents to try out the matrices at float precision.
void validateSkeleton(const UsdSkeleton& skeleton, const std::string& path) {
    const std::size_t count = skeleton.joints.size();
    if (count == 0) refuse("The skeleton " + path + " has no joints.");
    if (count > 0xFFFF) refuse("The skeleton " + path + " has more than 65535 joints.");
    // The keys are views of the strings in skeleton.joints, which is not modified during the
    // check, so they stay valid.
    std::map<std::string_view, std::size_t> earlier; // joint path to index
    std::vector<std::size_t> parents;                // count (none) for a root
    for (const std::string& joint : skeleton.joints) {
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = joint.find('/', start);
            // Each part between slashes is tested, and an empty part is invalid. That rules out
            // "/Hips", "Hips/" and "Hips//Spine" along with unsuitable characters.
            if (!isJointComponent(std::string_view(joint).substr(start, slash == std::string::npos ? std::string::npos
                                                                                                   : slash - start)))
                refuse("The skeleton " + path + " has an invalid joint name \"" + joint + "\".");
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // The text before the last slash names the parent. For the list "Hips", "Hips/Spine" the
        // first joint has no slash and keeps parent 2, the count, as its mark for a root; the
        // second finds "Hips" and gets parent 0.
        const std::size_t slash = joint.rfind('/');
        std::size_t parent = count;
        if (slash != std::string::npos) {
            const auto found = earlier.find(std::string_view(joint).substr(0, slash));
            if (found == earlier.end())
                refuse("The skeleton " + path + " lists the joint \"" + joint + "\" before its parent.");
            parent = found->second;
        }
        // parents.size() is the index of the current joint, because one entry has been added per
        // earlier joint. The push must therefore stay after this line.
        if (!earlier.emplace(joint, parents.size()).second)
            refuse("The skeleton " + path + " lists the joint \"" + joint + "\" twice.");
        parents.push_back(parent);
    }
    if (skeleton.bindTransforms.size() != count || skeleton.restTransforms.size() != count)
        refuse("The skeleton " + path + " does not give each of its " + std::to_string(count) +
               " joints one bind and one rest transform.");
    // Each joint's matrices as the renderer will use them, in floats: the rest pose in model space
    // (parents first) and the skinning matrix it makes with the inverse bind matrix.
    std::vector<glm::mat4> pose(count);
    // A single forward pass is enough: the checks above ensure that a parent's index is lower than
    // its child's, so its pose is ready when needed.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string joint = " of the joint \"" + skeleton.joints[i] + "\" of the skeleton " + path;
        const glm::dmat4& bind = skeleton.bindTransforms[i];
        if (!fitsFloat(bind)) refuse("The bind transform" + joint + " is not finite or too large for a float.");
        const double determinant = glm::determinant(bind);
        // A determinant near zero means the matrix flattens space and has no usable inverse. A
        // uniform scale of 0.001 gives 1e-9 and passes; 0.00001 gives 1e-15 and is refused. The
        // inverse is tested as well because inverseBindMatrix() narrows it to float.
        if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-12 || !fitsFloat(glm::inverse(bind)))
            refuse("The bind transform" + joint + " cannot be inverted within the range of a float.");
        const glm::dmat4& rest = skeleton.restTransforms[i];
        if (!fitsFloat(rest)) refuse("The rest transform" + joint + " is not finite or too large for a float.");
        const Transform local = restTransform(rest);
        // Entries that fit may still yield a transform that does not: a column of 3e38, 3e38, 0 is
        // about 4.2e38 long, above the float limit of about 3.4e38.
        if (!finite(local)) refuse("The rest transform" + joint + " has a scale too large for a float.");
        // The parent's matrix stands on the left, so the joint's own transform applies first.
        // Large scales multiply along the chain, which is why the product is tested although each
        // factor was finite.
        pose[i] = parents[i] < count ? pose[parents[i]] * local.matrix() : local.matrix();
        if (!finite(pose[i]) || !finite(pose[i] * inverseBindMatrix(bind)))
            refuse("The rest transform" + joint + " takes the joint beyond the range of a float.");
    }
}

// The second validation pass, which needs the complete skeleton and material collections. It
// checks a prim's own rules, then its data, then its children, so the first problem in document
// order within a branch is the one reported.
void validatePrims(const std::vector<UsdPrim>& prims, const std::string& parent, int depth,
                   const SkeletonMap& skeletons, const MaterialSet& materials) {
    // Names need to be unique among siblings only, hence a fresh set for each call; "/A/Mesh" and
    // "/B/Mesh" can coexist.
    std::set<std::string> names;
    for (const UsdPrim& prim : prims) {
        checkDepth(depth);
        const std::string path = parent + "/" + prim.name;
        if (!isIdentifier(prim.name)) refuse("The prim name \"" + prim.name + "\" is not valid.");
        if (!names.insert(prim.name).second)
            refuse("The prim name \"" + prim.name + "\" is used twice in " + (parent.empty() ? "/" : parent) + ".");
        const UsdXformOps& ops = prim.xform;
        if ((prim.type == UsdPrimType::scope || prim.type == UsdPrimType::material) &&
            (ops.translate || ops.orient || ops.scale))
            refuse("The " + std::string(prim.type == UsdPrimType::scope ? "scope " : "material ") + path +
                   " cannot have a transform.");
        // The translation is stored in double but must fit a float. The comparison in fitsFloat()
        // fails for NaN, so no separate test is needed.
        if (ops.translate &&
            !(fitsFloat(ops.translate->x) && fitsFloat(ops.translate->y) && fitsFloat(ops.translate->z)))
            refuse("The translation of " + path + " is not finite or too large for a float.");
        // The quaternion need not have length 1, since rotation() normalises it; what matters is
        // that a direction can be obtained.
        if (ops.orient && !rotation(*ops.orient))
            refuse("The orientation of " + path +
                   " is not a usable quaternion: it is not finite or too short to give a direction.");
        if (ops.scale && !finite(*ops.scale)) refuse("The scale of " + path + " is not finite.");
        // Data must be present exactly when the type calls for it. writePrim() chooses its output
        // by which data is present, so a mesh held by an Xform prim would otherwise be written
        // under the wrong type.
        if ((prim.type == UsdPrimType::mesh) != prim.mesh.has_value() ||
            (prim.type == UsdPrimType::skeleton) != prim.skeleton.has_value() ||
            (prim.type == UsdPrimType::material) != prim.material.has_value())
            refuse("The prim " + path + " does not hold the data of its type.");
        if ((prim.type == UsdPrimType::mesh || prim.type == UsdPrimType::skeleton ||
             prim.type == UsdPrimType::material) &&
            !prim.children.empty())
            refuse("The " + std::string(typeName(prim.type)) + " " + path + " cannot hold prims.");
        if (prim.mesh) validateMesh(*prim.mesh, path, skeletons, materials);
        if (prim.skeleton) validateSkeleton(*prim.skeleton, path);
        if (prim.material) validateMaterial(*prim.material, path);
        validatePrims(prim.children, path, depth + 1, skeletons, materials);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

template <class T> void number(std::string& out, T value) {
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // value, so 0.1f becomes "0.1". The longest such text for a double has 24 characters, well
    // within the buffer.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Works on anything that can be indexed, so glm vectors, matrix columns and plain arrays share it.
// The elements keep their own type, and with it the precision that number() writes.
template <int N, class V> void tuple(std::string& out, const V& v) {
    out += '(';
    for (int i = 0; i < N; ++i) {
        if (i > 0) out += ", ";
        number(out, v[i]);
    }
    out += ')';
}

// Mirrors the parser's matrix(): glm's column m[row] is written as a row. An affine matrix thus
// has its translation in the last row of the text, as USD's row-vector convention expects.
void matrix(std::string& out, const glm::dmat4& m) {
    out += '(';
    for (int row = 0; row < 4; ++row) {
        if (row > 0) out += ", ";
        tuple<4>(out, m[row]);
    }
    out += ')';
}

// Puts commas between the elements and none after the last, because list() in the parser would
// demand another element there. An empty array becomes "[]".
template <class T, class F> void array(std::string& out, const std::vector<T>& values, F element) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        element(values[i]);
    }
    out += ']';
}

// Appends one prim and, recursively, its children. It relies on a validated layer and checks
// nothing itself. depth starts at 1 for top-level prims, which have no indent; depth 3 gives 8
// spaces.
void writePrim(std::string& out, const UsdPrim& prim, const std::string& parentPath, int depth) {
    const std::string indent(static_cast<std::size_t>(depth - 1) * 4, ' ');
    const std::string inner = indent + "    ";
    const std::string path = parentPath + "/" + prim.name;
    // Names, joint paths and bindings are written without escaping. Validation has limited them to
    // letters, digits, underscores and slashes, so none can end a quoted string or a bracketed
    // path early.
    out += indent + "def " + typeName(prim.type) + " \"" + prim.name + "\"\n" + indent + "{\n";
    const UsdXformOps& ops = prim.xform;
    // Collects the operations actually written, so xformOpOrder matches the given values as the
    // parser requires. The sequence of the three blocks below fixes the order translate, orient,
    // scale.
    std::vector<std::string> order;
    if (ops.translate) {
        out += inner + "double3 xformOp:translate = ";
        tuple<3>(out, *ops.translate);
        out += '\n';
        order.push_back(opNames[0]);
    }
    if (ops.orient) {
        out += inner + "quatf xformOp:orient = ";
        // Puts w first, matching quat() in the parser. Passing the glm quaternion directly would
        // write its components in storage order.
        const float q[4] = {ops.orient->w, ops.orient->x, ops.orient->y, ops.orient->z};
        tuple<4>(out, q);
        out += '\n';
        order.push_back(opNames[1]);
    }
    if (ops.scale) {
        out += inner + "float3 xformOp:scale = ";
        tuple<3>(out, *ops.scale);
        out += '\n';
        order.push_back(opNames[2]);
    }
    if (!order.empty()) {
        out += inner + "uniform token[] xformOpOrder = ";
        array(out, order, [&](const std::string& op) { out += "\"" + op + "\""; });
        out += '\n';
    }
    // Includes the leading space and the final line break, so an attribute followed by it needs no
    // line break of its own.
    const std::string vertex = " (\n" + inner + "    interpolation = \"vertex\"\n" + inner + ")\n";
    if (const auto& mesh = prim.mesh) {
        // The flag decides between the interpolation setting and a bare line break. Normals pass
        // true although their name has no primvars prefix, because they too state that they are
        // per vertex.
        auto vec3s = [&](const char* declaration, const std::vector<glm::vec3>& values, bool primvar) {
            out += inner + declaration + " = ";
            array(out, values, [&](const glm::vec3& v) { tuple<3>(out, v); });
            out += primvar ? vertex : "\n";
        };
        // Unlike vec3s this leaves the line open, so the caller can end it with a line break or
        // with the skinning settings.
        auto ints = [&](const char* declaration, const std::vector<std::int32_t>& values) {
            out += inner + declaration + " = ";
            array(out, values, [&](std::int32_t v) { number(out, v); });
        };
        ints("int[] faceVertexCounts", mesh->faceVertexCounts);
        out += '\n';
        ints("int[] faceVertexIndices", mesh->faceVertexIndices);
        out += '\n';
        vec3s("normal3f[] normals", mesh->normals, true);
        vec3s("point3f[] points", mesh->points, false);
        out += inner + "texCoord2f[] primvars:st = ";
        array(out, mesh->st, [&](const glm::vec2& v) { tuple<2>(out, v); });
        out += vertex;
        if (const auto& skin = mesh->skinning) {
            // The same settings follow both arrays, so the element sizes agree when the parser
            // compares them.
            const std::string settings = " (\n" + inner + "    elementSize = " + std::to_string(skin->elementSize) +
                                         "\n" + inner + "    interpolation = \"vertex\"\n" + inner + ")\n";
            ints("int[] primvars:skel:jointIndices", skin->jointIndices);
            out += settings;
            out += inner + "float[] primvars:skel:jointWeights = ";
            array(out, skin->jointWeights, [&](float w) { number(out, w); });
            out += settings;
            out += inner + "rel skel:skeleton = <" + skin->skeleton + ">\n";
        }
        // An empty path stands for no binding, and the line is left out altogether rather than
        // written as "<>".
        if (!mesh->material.empty()) out += inner + "rel material:binding = <" + mesh->material + ">\n";
        for (const UsdGeomSubset& subset : mesh->subsets) {
            out += "\n" + inner + "def GeomSubset \"" + subset.name + "\"\n" + inner + "{\n";
            out += inner + "    uniform token elementType = \"face\"\n";
            out += inner + "    uniform token familyName = \"materialBind\"\n";
            out += inner + "    int[] indices = ";
            // The line stays open after the indices because the binding is optional; the line
            // break is written in front of whatever comes next.
            array(out, subset.indices, [&](std::int32_t v) { number(out, v); });
            if (!subset.material.empty()) out += "\n" + inner + "    rel material:binding = <" + subset.material + ">";
            out += "\n" + inner + "}\n";
        }
    }
    if (const auto& skeleton = prim.skeleton) {
        out += inner + "uniform token[] joints = ";
        array(out, skeleton->joints, [&](const std::string& joint) { out += "\"" + joint + "\""; });
        out += '\n' + inner + "uniform matrix4d[] bindTransforms = ";
        array(out, skeleton->bindTransforms, [&](const glm::dmat4& m) { matrix(out, m); });
        out += '\n' + inner + "uniform matrix4d[] restTransforms = ";
        array(out, skeleton->restTransforms, [&](const glm::dmat4& m) { matrix(out, m); });
        out += '\n';
    }
    if (const auto& material = prim.material) {
        out += inner + "color3f inputs:diffuseColor = ";
        tuple<3>(out, material->diffuseColor);
        out += '\n' + inner + "float inputs:metallic = ";
        number(out, material->metallic);
        out += '\n' + inner + "float inputs:roughness = ";
        number(out, material->roughness);
        out += '\n' + inner + "color3f inputs:emissiveColor = ";
        tuple<3>(out, material->emissiveColor);
        out += '\n';
    }
    // Children follow the prim's own properties, and the path is extended only for this call.
    // Mesh, skeleton and material prims have none here, as validatePrims() has ensured.
    for (const UsdPrim& child : prim.children) {
        out += '\n';
        writePrim(out, child, path, depth + 1);
    }
    out += indent + "}\n";
}

} // namespace

// Gives the orientation at length 1, or nothing when it has no usable direction. (2, 0, 0, 0)
// becomes (1, 0, 0, 0), while all zeros give no result.
std::optional<glm::quat> rotation(const glm::quat& orient) {
    // Worked out in double because squares of floats can overflow or vanish: 1e30 squared is 1e60,
    // far beyond a float but ordinary for a double. NaN or infinite components make the length
    // non-finite and are caught by the test below.
    const glm::dquat q(orient);
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!std::isfinite(length) || length <= minimumOrientationLength) return std::nullopt;
    return glm::quat(q / length);
}

// Inverts in double and narrows afterwards, so rounding to float affects the result once and not
// the inversion itself. validateSkeleton() calls this same function so that it tests the values
// that will be used.
glm::mat4 inverseBindMatrix(const glm::dmat4& bind) { return glm::mat4(glm::inverse(bind)); }

// Narrows the matrix before making the Transform, so both are formed from float values. Validation
// uses it too and thus sees the same result.
Transform restTransform(const glm::dmat4& rest) { return Transform(glm::mat4(rest)); }

// Returns a layer that has passed both syntax and validation, or throws SceneFileError. The result
// does not refer to the text any more.
UsdLayer parse(std::string_view text) {
    UsdLayer layer = Parser(text).layer();
    validate(layer);
    return layer;
}

// Checks the layer's own settings, then gathers all skeletons and materials, then checks the
// prims. Gathering comes first because a mesh may be bound to a prim that stands later in the
// tree. The layer is not changed, and the first violation throws.
void validate(const UsdLayer& layer) {
    if (layer.metersPerUnit && !(std::isfinite(*layer.metersPerUnit) && *layer.metersPerUnit > 0))
        refuse("The scene's metersPerUnit must be a finite number greater than 0.");
    if (!layer.defaultPrim.empty()) {
        bool found = false;
        // defaultPrim is a bare name without a slash, so it is compared with top-level prims only.
        for (const UsdPrim& prim : layer.prims) found = found || prim.name == layer.defaultPrim;
        if (!found) refuse("The scene's default prim \"" + layer.defaultPrim + "\" is not one of its top-level prims.");
    }
    SkeletonMap skeletons;
    MaterialSet materials;
    collectSkeletons(layer.prims, "", 1, skeletons, materials);
    validatePrims(layer.prims, "", 1, skeletons, materials);
}

// Validates before producing any text, so an unacceptable layer throws and no partial output is
// returned.
std::string write(const UsdLayer& layer) {
    validate(layer);
    std::string out = "#usda 1.0\n";
    // The settings block appears only if there is something to state. The up axis is then added as
    // a constant, and a layer with neither setting gets no block and no upAxis line.
    if (!layer.defaultPrim.empty() || layer.metersPerUnit) {
        out += "(\n";
        if (!layer.defaultPrim.empty()) out += "    defaultPrim = \"" + layer.defaultPrim + "\"\n";
        if (layer.metersPerUnit) {
            out += "    metersPerUnit = ";
            number(out, *layer.metersPerUnit);
            out += '\n';
        }
        out += "    upAxis = \"Y\"\n)\n";
    }
    for (const UsdPrim& prim : layer.prims) {
        out += '\n';
        writePrim(out, prim, "", 1);
    }
    return out;
}

} // namespace platform::Usda
