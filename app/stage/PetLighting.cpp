/*
 * Holds three fixed sets of light values and copies one of them into a rig of three lights. The
 * constructor builds the rig with the cat values and hangs it under the parent; configure() later
 * picks a style from the species and has apply() overwrite the values in place. The light entities
 * are never replaced, so references handed out stay valid across styles.
 */
#include "app/stage/PetLighting.h"

namespace tumbletoe {

namespace {

using platform::Color;

// One style's values. The key light has a point it shines from, towards the origin; rim and fill
// have positions, with negative z behind the pet and positive z in front.
struct StyleValues {
    Color keyColor;
    float keyIntensity;
    glm::vec3 keyFrom;
    Color rimColor;
    float rimIntensity;
    glm::vec3 rimPosition;
    Color fillColor;
    float fillIntensity;
    glm::vec3 fillPosition;
};

// The tables are built on first use and live until the program ends, so the returned reference
// stays good.
const StyleValues& values(PetLighting::Style style) {
    static const StyleValues cat{Color::rgb(0xFFF3E3), 1450.0f,   {-4.0f, 7.0f, 8.0f},
                                 Color::rgb(0xDCE8FF), 235000.0f, {5.0f, 4.0f, -5.0f},
                                 Color::rgb(0xFFF7EF), 270000.0f, {4.0f, 2.0f, 7.0f}};
    static const StyleValues dog{Color::rgb(0xFFF7EC), 1620.0f,   {-4.5f, 7.0f, 6.0f},
                                 Color::rgb(0xDBE7F4), 285000.0f, {4.5f, 4.5f, -5.5f},
                                 Color::rgb(0xF3F5F4), 205000.0f, {4.5f, 3.2f, 7.5f}};
    static const StyleValues baby{Color::white(),       1500.0f,   {-3.0f, 6.0f, 8.0f},
                                  Color::rgb(0xF3F7FF), 220000.0f, {5.0f, 4.0f, -5.0f},
                                  Color::white(),       240000.0f, {2.0f, 2.5f, 7.0f}};
    switch (style) {
    case PetLighting::Style::dog: return dog;
    case PetLighting::Style::baby: return baby;
    case PetLighting::Style::cat: break;
    }
    // The cat values also serve a style value outside the enum, so the function has a result in
    // all cases.
    return cat;
}

constexpr float attenuationRadius = 22.0f;

} // namespace

PetLighting::PetLighting(platform::Entity& parent)
    : root_(std::make_shared<platform::Entity>()), key_(std::make_shared<platform::DirectionalLight>()),
      rim_(std::make_shared<platform::PointLight>()), fill_(std::make_shared<platform::PointLight>()) {
    // The parent shares ownership of the root, so destroying this object alone does not take the
    // lights out of the scene.
    parent.addChild(root_);
    const StyleValues& cat = values(Style::cat);
    key_->light.color = cat.keyColor;
    key_->light.intensity = cat.keyIntensity;
    // Set here once: apply() touches neither the shadow nor the attenuation radius, so both hold
    // for all styles. A style that needs its own must add them to StyleValues and to apply().
    key_->shadow.reset();
    key_->look({0, 0, 0}, cat.keyFrom, {0, 1, 0}, nullptr);
    root_->addChild(key_);
    rim_->light.color = cat.rimColor;
    rim_->light.intensity = cat.rimIntensity;
    rim_->light.attenuationRadius = attenuationRadius;
    rim_->setPosition(cat.rimPosition);
    root_->addChild(rim_);
    fill_->light.color = cat.fillColor;
    fill_->light.intensity = cat.fillIntensity;
    fill_->light.attenuationRadius = attenuationRadius;
    fill_->setPosition(cat.fillPosition);
    root_->addChild(fill_);
}

void PetLighting::configure(CompanionSpecies species) {
    // Any species other than human and dog gets the cat style, including one added to the catalog
    // later.
    const Style wanted = species == CompanionSpecies::human ? Style::baby
                         : species == CompanionSpecies::dog ? Style::dog
                                                            : Style::cat;
    if (wanted == style_) return;
    style_ = wanted;
    apply(wanted);
}

// Writes the whole set of style values, so nothing of the previous style remains. style_ is set by
// configure(), not here.
void PetLighting::apply(Style style) {
    const StyleValues& v = values(style);
    key_->light.color = v.keyColor;
    key_->light.intensity = v.keyIntensity;
    key_->look({0, 0, 0}, v.keyFrom, {0, 1, 0}, nullptr);
    rim_->light.color = v.rimColor;
    rim_->light.intensity = v.rimIntensity;
    rim_->setPosition(v.rimPosition);
    fill_->light.color = v.fillColor;
    fill_->light.intensity = v.fillIntensity;
    fill_->setPosition(v.fillPosition);
}

} // namespace tumbletoe
