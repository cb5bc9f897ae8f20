/*
 * Checks the three lights around the companion: how they hang under the scene, which style a
 * species selects, the values each style gives and what a change of style leaves behind.
 * Constructing PetLighting on an entity adds a root with the key, rim and fill lights and applies
 * the cat style at once. From then on configure() takes a species and rewrites the lights only if
 * the style differs. The tests read the results straight from the light entities, and each scene
 * is declared before its lighting so that it outlives it.
 */
#include "app/stage/PetLighting.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

namespace tumbletoe {

using platform::Color;

namespace {

// The values that differ between styles. Attenuation and shadow are left out because no style
// changes them; they are checked separately.
struct Snapshot {
    Color keyColor, rimColor, fillColor;
    float keyIntensity, rimIntensity, fillIntensity;
    platform::Transform key, rim, fill;
    // Compares the floats without tolerance, so a style applied again must give the very same
    // values.
    bool operator==(const Snapshot&) const = default;
};

Snapshot take(const PetLighting& l) {
    // The order must follow the fields: colours, intensities, transforms, each as key, rim, fill.
    // Two swapped entries of one type would still compile.
    return {l.key()->light.color,     l.rim()->light.color,     l.fill()->light.color,
            l.key()->light.intensity, l.rim()->light.intensity, l.fill()->light.intensity,
            l.key()->transform,       l.rim()->transform,       l.fill()->transform};
}

// The key light shines along its local -Z axis. The result has unit length, so its dot product
// with another unit vector is the cosine of the angle between them.
glm::vec3 keyTravel(const PetLighting& l) { return glm::normalize(l.key()->convertDirection({0, 0, -1}, nullptr)); }

} // namespace

TEST(PetLighting, BuildsTheCatRigUnderItsParent) {
    platform::Entity scene;
    PetLighting lighting(scene);
    ASSERT_EQ(scene.children().size(), 1u);
    EXPECT_EQ(scene.children()[0], lighting.root());
    ASSERT_EQ(lighting.root()->children().size(), 3u);
    EXPECT_EQ(lighting.root()->children()[0], lighting.key());
    EXPECT_EQ(lighting.root()->children()[1], lighting.rim());
    EXPECT_EQ(lighting.root()->children()[2], lighting.fill());
    EXPECT_EQ(lighting.style(), PetLighting::Style::cat);

    EXPECT_EQ(lighting.key()->light.color, Color::rgb(0xFFF3E3));
    // Whole numbers up to 16777216 are exact in a float, so intensities can be compared with ==;
    // the normalized direction needs a tolerance.
    EXPECT_EQ(lighting.key()->light.intensity, 1450.0f);
    EXPECT_FALSE(lighting.key()->shadow.has_value());
    glm::vec3 travel = keyTravel(lighting);
    glm::vec3 expected = glm::normalize(glm::vec3(4, -7, -8)); // from (-4, 7, 8) toward the origin
    // A cosine within 1e-6 of 1 allows about 0.08 degrees between the two directions.
    EXPECT_NEAR(glm::dot(travel, expected), 1.0f, 1e-6f);

    EXPECT_EQ(lighting.rim()->light.color, Color::rgb(0xDCE8FF));
    EXPECT_EQ(lighting.rim()->light.intensity, 235000.0f);
    EXPECT_EQ(lighting.rim()->light.attenuationRadius, 22.0f);
    EXPECT_EQ(lighting.rim()->position(), glm::vec3(5, 4, -5));
    EXPECT_EQ(lighting.fill()->light.color, Color::rgb(0xFFF7EF));
    EXPECT_EQ(lighting.fill()->light.intensity, 270000.0f);
    EXPECT_EQ(lighting.fill()->light.attenuationRadius, 22.0f);
    EXPECT_EQ(lighting.fill()->position(), glm::vec3(4, 2, 7));
}

TEST(PetLighting, SpeciesChooseTheirStyle) {
    // The texts are decoded where they enter, as the renderer's settings and the snapshot tool do;
    // any text but "dog" and "human" lights the cat.
    const std::pair<const char*, PetLighting::Style> cases[] = {
        {"dog", PetLighting::Style::dog}, {"human", PetLighting::Style::baby}, {"cat", PetLighting::Style::cat},
        {"", PetLighting::Style::cat},    {"Dog", PetLighting::Style::cat},    {"baby", PetLighting::Style::cat},
    };
    for (auto [species, style] : cases) {
        SCOPED_TRACE(species);
        // A fresh rig for each text, so the style found cannot be left over from the case before.
        platform::Entity scene;
        PetLighting lighting(scene);
        lighting.configure(companionSpecies(species));
        EXPECT_EQ(lighting.style(), style);
    }
}

TEST(PetLighting, StyleRowsAreApplied) {
    platform::Entity scene;
    PetLighting lighting(scene);
    lighting.configure(CompanionSpecies::dog);
    EXPECT_EQ(lighting.key()->light.color, Color::rgb(0xFFF7EC));
    EXPECT_EQ(lighting.key()->light.intensity, 1620.0f);
    EXPECT_NEAR(glm::dot(keyTravel(lighting), glm::normalize(glm::vec3(4.5f, -7, -6))), 1.0f, 1e-6f);
    EXPECT_EQ(lighting.rim()->light.color, Color::rgb(0xDBE7F4));
    EXPECT_EQ(lighting.rim()->light.intensity, 285000.0f);
    EXPECT_EQ(lighting.rim()->position(), glm::vec3(4.5f, 4.5f, -5.5f));
    EXPECT_EQ(lighting.fill()->light.color, Color::rgb(0xF3F5F4));
    EXPECT_EQ(lighting.fill()->light.intensity, 205000.0f);
    EXPECT_EQ(lighting.fill()->position(), glm::vec3(4.5f, 3.2f, 7.5f));

    // Applied straight over the dog style, so a value the new style failed to write would still
    // show the dog's, such as 285000 for the rim instead of 220000.
    lighting.configure(CompanionSpecies::human);
    EXPECT_EQ(lighting.key()->light.color, Color::white());
    EXPECT_EQ(lighting.key()->light.intensity, 1500.0f);
    EXPECT_NEAR(glm::dot(keyTravel(lighting), glm::normalize(glm::vec3(3, -6, -8))), 1.0f, 1e-6f);
    EXPECT_EQ(lighting.rim()->light.color, Color::rgb(0xF3F7FF));
    EXPECT_EQ(lighting.rim()->light.intensity, 220000.0f);
    EXPECT_EQ(lighting.rim()->position(), glm::vec3(5, 4, -5));
    EXPECT_EQ(lighting.fill()->light.color, Color::white());
    EXPECT_EQ(lighting.fill()->light.intensity, 240000.0f);
    EXPECT_EQ(lighting.fill()->position(), glm::vec3(2, 2.5f, 7));
    // Neither the attenuation nor the cleared shadow is a style's business.
    EXPECT_EQ(lighting.rim()->light.attenuationRadius, 22.0f);
    EXPECT_EQ(lighting.fill()->light.attenuationRadius, 22.0f);
    EXPECT_FALSE(lighting.key()->shadow.has_value());
}

TEST(PetLighting, ReconfiguringIsExactAndIdempotent) {
    platform::Entity scene;
    PetLighting lighting(scene);
    const Snapshot built = take(lighting);
    lighting.configure(CompanionSpecies::cat);
    EXPECT_EQ(take(lighting), built);

    lighting.configure(CompanionSpecies::dog);
    EXPECT_NE(take(lighting), built);
    // Having the dog style in between forces a real rewrite: the rim intensity goes from 235000 to
    // 285000 and back to 235000.
    lighting.configure(CompanionSpecies::cat);
    EXPECT_EQ(take(lighting), built);

    // A second "dog" applies nothing: a value changed in between survives it.
    lighting.configure(CompanionSpecies::dog);
    // A value no style uses: had the second call written the style again, the intensity would be
    // back at 285000.
    lighting.rim()->light.intensity = 1.0f;
    lighting.configure(CompanionSpecies::dog);
    EXPECT_EQ(lighting.rim()->light.intensity, 1.0f);
}

} // namespace tumbletoe
