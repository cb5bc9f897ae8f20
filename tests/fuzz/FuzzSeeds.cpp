// Writes small seed corpora for the fuzz targets: fuzz_seeds <corpus folder> makes one folder per
// target in it, built with the project's own writers where it has them.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/care/CompanionCareState.h"
#include "app/care/CompanionReminderLedger.h"
#include "app/care/LegacyJSON.h"
#include "platform/core/PropertyList.h"
#include "platform/scene/SceneFile.h"

namespace {

// Turns in-memory states, property lists and scene layers, along with some literal texts, into
// files that a fuzzer can start mutating from. The seed functions build the values and pass the
// finished bytes to write(), which files them by target and name. They share only this path, which
// main() must set before the first of them runs. They fill separate target folders, so their own
// order is free.
std::filesystem::path corpus;

// Creates the target's folder on first use and accepts it when it is already there, so seeds of
// one target can come from several calls. Binary mode keeps line ends and raw bytes as given. A
// repeated name within a target replaces the earlier file.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
    const auto folder = corpus / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

void careSeeds() {
    using tumbletoe::CompanionCareState;
    using tumbletoe::CompanionReminderLedger;
    using tumbletoe::DogAccident;
    using tumbletoe::LegacyJSON;
    using tumbletoe::UserCalendar;
    const UserCalendar calendar{"Europe/Zurich"};
    constexpr double now = 1'797'600'000;

    CompanionCareState fresh(now, calendar);
    write("CareDiary", "fresh", LegacyJSON::encode(fresh));
    // Starts from the fresh state, so the two seeds differ only in the fields set below.
    CompanionCareState busy = fresh;
    busy.enabled = true;
    busy.babyDiaperSoiled = true;
    busy.food = 12.5;
    busy.familyLovePoints = 42;
    busy.mealsToday = 2;
    busy.journal.push_back({"0F8FAD5B-D9CB-469F-A165-70867728950E", now - 60, "meal", "dog", "Pip"});
    busy.dogAccidents.push_back(
        {"7C9E6679-7425-40DE-944B-E07FC1F90AE7", DogAccident::Kind::pee, "primary", 0.5, 0.25, 1.2});
    write("CareDiary", "busy", LegacyJSON::encode(busy));
    // Leaves most fields out, and gives a negative amount and a fractional count of days, which
    // the encoded seeds above don't contain.
    write("CareDiary", "sparse", R"({"schema":1,"enabled":true,"food":-4,"completedCareDays":2.5})");
    // Spells numbers in unusual ways: a whole number with a fraction part, negative zero, a
    // capital exponent. The 1e19 lies above the signed 64-bit limit of about 9.22e18, and 1.7976e9
    // is the same instant as now.
    write("CareDiary", "numbers",
          R"({"schema":1.0,"food":-0.0,"water":1E-7,"updatedAt":1.7976e9,"familyLovePoints":1e19})");

    CompanionReminderLedger ledger;
    ledger.reconcileClock(now, calendar);
    // Written before any reservation is made; moving this below the reserve calls would leave no
    // seed for an unused ledger.
    write("ReminderLedger", "empty", ledger.legacyJSON());
    // The reservations run oldest first, 30,000 and then 10,000 seconds before now, so they lie
    // 20,000 seconds apart.
    ledger.reserve(now - 30'000, false, "food,water");
    ledger.reserve(now - 10'000, true, "litter");
    ledger.retryAfter = now + 300;
    ledger.cardNeeds = "litter";
    ledger.cardUrgency = CompanionReminderLedger::CardUrgency::urgent;
    write("ReminderLedger", "two", ledger.legacyJSON());
}

void propertyListSeeds() {
    using namespace platform;
    // Every kind of value, nested, with a date that has microseconds and one before 2001.
    const PropertyListValue preferences(PropertyListDictionary{
        {"CompanionName", "Pip"},
        {"CareEnabled", true},
        {"LaunchCount", 42},
        {"Offset", PropertyListValue::integer(-7)},
        {"Large", PropertyListValue::integer(1LL << 40)},
        {"Volume", 0.75},
        {"Tiny", 1e-300},
        {"LastCheck", PropertyListValue::date(1'797'600'000.25)},
        {"FirstRun", PropertyListValue::date(946'684'800)},
        {"Thumbnail", PropertyListData{0x89, 'P', 'N', 'G', 0, 0xFF}},
        {"Displays", PropertyListArray{PropertyListDictionary{{"Name", "Built-in"}, {"Scale", 2.0}},
                                       PropertyListArray{}, PropertyListDictionary{}}},
        {"Greeting", "Grüezi <&> \"mitenand\""},
    });
    write("PropertyList", "preferences.xml", encodePropertyList(preferences, PropertyListFormat::xml));
    write("PropertyList", "preferences.bin", encodePropertyList(preferences, PropertyListFormat::binary));
    // The root here is an array instead of a dictionary, it mixes kinds, and its last item nests
    // two arrays deep.
    const PropertyListValue list(PropertyListArray{"a", 1, 2.5, false, PropertyListArray{PropertyListArray{"deep"}}});
    write("PropertyList", "array.xml", encodePropertyList(list, PropertyListFormat::xml));
    write("PropertyList", "array.bin", encodePropertyList(list, PropertyListFormat::binary));
    // A bare text as the root. The dog's face lies beyond U+FFFF, so it takes a surrogate pair in
    // the UTF-16 that binary property lists use for text outside ASCII.
    write("PropertyList", "text.bin",
          encodePropertyList(PropertyListValue("\u00e9t\u00e9 \U0001F436"), PropertyListFormat::binary));
}

void xmlSeeds() {
    // The message carries nested markup, script and style content, and an escaped ampersand inside
    // an attribute.
    write("XMLReader", "announcement.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<latestnotice>\n"
          "  <UUID>1042</UUID>\n"
          "  <title>News from the meadow</title>\n"
          "  <message><p>Pip learned a <b>new</b> trick.</p><script>track()</script>"
          "<style>p{}</style><a href=\"https://www.vantry.example/news?a=1&amp;b=2\">More</a></message>\n"
          "  <url>https://www.vantry.example/news</url>\n"
          "</latestnotice>\n");
    // Inside CDATA the tags and the bare ampersand are plain characters, while the title spells
    // its own with named and numeric references.
    write("XMLReader", "legacy.xml",
          "<notices><!-- legacy desktop feed -->\n"
          "<latestnotice><UUID>7</UUID><message><![CDATA[<b>Hello</b> & welcome]]></message>"
          "<title>Hi &amp; &#x263A; &lt;there&gt;</title></latestnotice>\n"
          "</notices>\n");
    // Has an empty element in both spellings, a start and end tag pair and a self-closing tag, and
    // an attribute in single quotes.
    write("XMLReader", "update.xml",
          "<?xml version=\"1.0\"?>\n"
          "<products>\n"
          "  <Tumbletoe>\n"
          "    <version>2.4.1</version>\n"
          "    <minimumSystemVersion>12.0</minimumSystemVersion>\n"
          "    <requirements_mac_sysvers></requirements_mac_sysvers>\n"
          "    <macpath>https://www.vantry.example/download/Tumbletoe.zip</macpath>\n"
          "    <releasenotes><ul><li>Faster</li><li lang='en'>Kinder</li></ul></releasenotes>\n"
          "    <requirements_mac>A display</requirements_mac>\n"
          "  </Tumbletoe>\n"
          "  <Other version=\"1\"/>\n"
          "</products>\n");
}

// A dog: a rig with a skinned, two-material body and a plain ball beside it.
platform::UsdLayer sceneLayer() {
    using namespace platform;
    UsdLayer layer;
    // Must match the name of the root prim added at the end.
    layer.defaultPrim = "Dog";
    layer.metersPerUnit = 0.01;

    UsdPrim skeleton;
    skeleton.type = UsdPrimType::skeleton;
    skeleton.name = "Skeleton";
    glm::dmat4 head(1.0);
    // glm matrices are indexed by column, so [3] is the translation: the head sits 1.5 up and 0.25
    // forward along z.
    head[3] = glm::dvec4(0, 1.5, 0.25, 1);
    // Joints are named by path, which puts the head under the root. Each matrix list holds one
    // entry per joint, in the same order.
    skeleton.skeleton = UsdSkeleton{{"root", "root/head"}, {glm::dmat4(1.0), head}, {glm::dmat4(1.0), head}};

    UsdMesh body;
    body.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
    body.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}};
    body.st = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    body.faceVertexCounts = {3, 3};
    // Two triangles that share the edge between points 1 and 2. The counts add up to 6, the number
    // of indices.
    body.faceVertexIndices = {0, 1, 2, 2, 1, 3};
    // Subsets list faces, not points: face 0 is fur and face 1 is nose, so each face belongs to
    // exactly one.
    body.subsets = {{"fur", {0}}, {"nose", {1}}};
    // Two influences per point, so four points need eight joints and eight weights. Point 2 takes
    // 0.25 from the root and 0.75 from the head; each point's weights add up to 1. The path
    // follows the names of the enclosing prims, so renaming Dog, Rig or Skeleton means changing it
    // too.
    body.skinning =
        UsdSkinning{"/Dog/Rig/Skeleton", 2, {0, 1, 0, 1, 0, 1, 1, 0}, {1, 0, 0.5f, 0.5f, 0.25f, 0.75f, 1, 0}};
    UsdPrim bodyPrim;
    bodyPrim.type = UsdPrimType::mesh;
    bodyPrim.name = "Body";
    bodyPrim.mesh = body;

    UsdPrim rig;
    rig.type = UsdPrimType::skelRoot;
    rig.name = "Rig";
    // The braces copy the prims, so both must be complete by now.
    rig.children = {skeleton, bodyPrim};

    UsdMesh ball;
    ball.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ball.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    ball.st = {{0, 0}, {1, 0}, {0, 1}};
    ball.faceVertexCounts = {3};
    ball.faceVertexIndices = {0, 1, 2};
    UsdPrim ballPrim;
    ballPrim.type = UsdPrimType::mesh;
    ballPrim.name = "Ball";
    ballPrim.xform.translate = glm::dvec3(2, 0, -1e-3);
    ballPrim.xform.orient = glm::quat(1e10f, 0, -1e10f, 0); // a layer need not normalise its orientations
    ballPrim.mesh = ball;

    UsdPrim looks;
    looks.type = UsdPrimType::scope;
    looks.name = "Looks";

    UsdPrim dog;
    dog.name = "Dog";
    dog.xform.translate = glm::dvec3(0.5, 0, 0);
    // glm::quat takes w first, so this is a quarter turn about y.
    dog.xform.orient = glm::quat(0.7071068f, 0, 0.7071068f, 0);
    dog.xform.scale = glm::vec3(2, 2, 2);
    dog.children = {rig, ballPrim, looks};
    layer.prims = {dog};
    return layer;
}

// Settings and comments the writer never produces but the reader takes.
constexpr const char* handWrittenLayer = R"(#usda 1.0
(
    "A hand-written layer"
    doc = "settings"
    upAxis = "Y"
)

# a comment
def Xform "Root" (
    kind = "component"
    prepend apiSchemas = ["SkelBindingAPI"]
    doc = "the \"root\"\t"
)
{
    uniform token[] xformOpOrder = ["xformOp:orient", "xformOp:scale"]
    quatf xformOp:orient = (1, 0, 0, 0)
    float3 xformOp:scale = (1e-3, 2.5E+2, -1)
    def Mesh "Tri"
    {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1)] (interpolation = "vertex")
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1)] (
            interpolation = "vertex"
        )
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        def GeomSubset "only"
        {
            uniform token familyName = "materialBind"
            int[] indices = [0]
        }
    }
}
)";

// Xforms nested as deep as the layer allows, the innermost one turned and scaled.
platform::UsdLayer deepLayer() {
    using namespace platform;
    UsdPrim prim;
    prim.name = "Leaf";
    prim.xform.orient = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);
    // 3e38 is just under the largest float, about 3.4e38, and 1e-38 is below the smallest normal
    // one, about 1.18e-38.
    prim.xform.scale = glm::vec3(3e38f, 1e-38f, -1);
    // Wraps from the inside out. The leaf is level one and the loop adds maximumDepth - 1 parents,
    // which makes exactly maximumDepth levels: a limit of 4 would give Level3, Level2, Level1,
    // Leaf.
    for (int depth = 1; depth < Usda::maximumDepth; ++depth) {
        UsdPrim parent;
        parent.name = "Level" + std::to_string(depth);
        // The subtree moves into its new parent before prim is reassigned, which avoids copying
        // the whole chain on each pass.
        parent.children.push_back(std::move(prim));
        prim = std::move(parent);
    }
    UsdLayer layer;
    layer.prims.push_back(std::move(prim));
    return layer;
}

// Two small layers near the edges of their numbers: a transform, and a skinned triangle whose
// head joint rests far out.
platform::UsdLayer edgeLayer(bool skinned) {
    using namespace platform;
    UsdLayer layer;
    UsdPrim prim;
    prim.name = "Edge";
    if (!skinned) {
        // Held in doubles: -1e-300 would become zero as a float.
        prim.xform.translate = glm::dvec3(3e38, -1e-300, 0);
        prim.xform.orient = glm::quat(1e10f, 0, -1e10f, 1e-30f);
        // The factors span 60 orders of magnitude, yet their product is about -1, a mirroring that
        // keeps volume.
        prim.xform.scale = glm::vec3(1e30f, 1, -1e-30f);
        layer.prims.push_back(prim);
        return layer;
    }
    prim.type = UsdPrimType::skelRoot;
    UsdPrim skeleton;
    skeleton.type = UsdPrimType::skeleton;
    skeleton.name = "Bones";
    glm::dmat4 far(1.0);
    // 1e30 fits a float but its square, 1e60, fits only a double.
    far[3] = glm::dvec4(1e30, 0, 0, 1);
    glm::dmat4 grown(1.0);
    // Scales the three axes and leaves [3][3] at 1, so the matrix stays affine.
    grown[0][0] = grown[1][1] = grown[2][2] = 1e4;
    skeleton.skeleton = UsdSkeleton{{"root", "root/head"}, {glm::dmat4(1.0), far}, {grown, far}};
    UsdPrim triangle;
    triangle.type = UsdPrimType::mesh;
    triangle.name = "Tri";
    // Filled by position, so the order of the fields in UsdMesh matters; the empty braces stand
    // for no subsets. With one influence per point, point 0 follows the root and the other two
    // follow the distant head.
    triangle.mesh = UsdMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                            {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                            {{0, 0}, {1, 0}, {0, 1}},
                            {3},
                            {0, 1, 2},
                            {},
                            UsdSkinning{"/Edge/Bones", 1, {0, 1, 1}, {1, 1, 1}}};
    prim.children = {skeleton, triangle};
    layer.prims.push_back(prim);
    return layer;
}

void sceneSeeds() {
    using namespace platform;
    const UsdLayer layer = sceneLayer();
    write("UsdaLayer", "dog.usda", Usda::write(layer));
    write("UsdaLayer", "deep.usda", Usda::write(deepLayer()));
    write("UsdaLayer", "edge.usda", Usda::write(edgeLayer(false)));
    write("UsdaLayer", "skinned.usda", Usda::write(edgeLayer(true)));
    write("UsdaLayer", "hand.usda", handWrittenLayer);
    // Only the header line, a layer without prims.
    write("UsdaLayer", "empty.usda", "#usda 1.0\n");
    write("SceneArchive", "dog.usdz", UsdzWriter::archive(layer));
    // USDZ treats the first file in the archive as the layer to open, so the scene comes before
    // the texture. The texture is just the eight-byte PNG signature, with no image after it.
    write("SceneArchive", "two.usdz",
          Usdz::write({{"hand.usda", handWrittenLayer}, {"textures/fur.png", std::string("\x89PNG\r\n\x1a\n", 8)}}));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    corpus = argv[1];
    careSeeds();
    propertyListSeeds();
    xmlSeeds();
    sceneSeeds();
    return 0;
}
