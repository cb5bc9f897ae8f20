/*
 * Builds the controls for a companion's name, species, looks, size, personality and volume, and
 * keeps them in step with the stored settings. Data runs in two directions: refresh() reads one
 * copy of the settings and pushes it into the controls, while a user's action goes through a
 * change handler into an edit or select call on the companion. The shared refreshing flag
 * separates the two, so values shown by a refresh are not written back. The name takes a longer
 * path, because a refresh can arrive while the user is typing or composing. buildContent() has to
 * run before refresh() has any effect.
 */
#include "app/ui/SettingsPetPane.h"

#include "app/core/CompanionCatalog.h"
#include "app/core/controller/CompanionCare.h"
#include "app/core/controller/CompanionSettingsEditor.h"
#include "app/ui/SettingsGallery.h"
#include "app/ui/SettingsLayout.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <utility>
#include <vector>

namespace tumbletoe {

namespace {

using Choices = std::vector<std::pair<std::string, std::string>>;

// Puts the identifier first and the title second, the same order as the fixed lists below:
// handlers work with the identifier, the user sees the title. Both are copied into strings, so the
// result does not depend on the rows' lifetime.
template <typename Rows> Choices choicesOf(const Rows& rows) {
    Choices result;
    for (const auto& row : rows) result.emplace_back(std::string(row.identifier), std::string(row.title));
    return result;
}

const Choices speciesChoices{{"cat", "Cats"}, {"dog", "Dogs"}, {"human", "Human"}};
// These identifiers must match the ones in energyOf() and PetSettingsPane::personality(). One
// missing from energyOf() could be picked but would change nothing.
const Choices personalityChoices{
    {"sleepy", "Sleepy and cuddly"}, {"balanced", "Curious and balanced"}, {"playful", "Playful and energetic"}};
// These identifiers are compared with BabyProfile::rawValue() on refresh and go through
// hairStyleFromRawValue() on a change, so both must know them.
const Choices hairStyleChoices{
    {"bald", "Bald"}, {"swept-tuft", "Swept Tuft"}, {"side-part", "Side Part"}, {"curls", "Curls"}};

// Each energy lies inside the band that PetSettingsPane::personality() maps back to the same name:
// 0.2 is below 0.35, 0.55 is between the limits, 0.9 is above 0.75. Moving a limit past one of
// these values would make the popup jump to another entry after a choice.
std::optional<double> energyOf(const std::string& personality) {
    if (personality == "sleepy") return 0.2;
    if (personality == "balanced") return 0.55;
    if (personality == "playful") return 0.9;
    return std::nullopt;
}

// The appearance the settings show now (a cat is looked up without a breed).
std::optional<CompanionAppearance> currentAppearance(const CompanionSettings& settings) {
    // Anything but a dog takes the second branch of both choices, a human too; refresh() therefore
    // asks for an appearance only when the pet is not the baby.
    const bool dog = settings.species() == CompanionSpecies::dog;
    return CompanionCatalog::appearance(settings.speciesID, dog ? settings.dogBreedID : std::string(),
                                        dog ? settings.dogCoatID : settings.catCoatID);
}

QComboBox* popup() {
    auto* result = new QComboBox;
    result->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return result;
}

// QSlider holds whole numbers, so values are scaled by 1000: the size range 0.6 to 1.8 becomes 600
// to 1800. Rounding keeps a product that lands just under a whole number from losing a step. The
// range is set before the value, because QSlider clamps a value to the range it has at that
// moment.
QSlider* slider(double minimum, double maximum, double value) {
    auto* result = new QSlider(Qt::Horizontal);
    result->setRange(static_cast<int>(std::lround(minimum * PetSettingsPane::sliderScale)),
                     static_cast<int>(std::lround(maximum * PetSettingsPane::sliderScale)));
    result->setSingleStep(1);
    // A page step is 0.05 of the value, or five points on the percent label; a single step is
    // 0.001 and often leaves the label as it was.
    result->setPageStep(50);
    result->setValue(static_cast<int>(std::lround(value * PetSettingsPane::sliderScale)));
    // With tracking on, valueChanged arrives during a drag, so the setting follows the handle and
    // not just its release.
    result->setTracking(true);
    return result;
}

// Compares in slider steps, so a stored 1.0004 matches a handle at 1000 and does not move it. A
// stored value outside the range is clamped by the slider; the caller's refreshing flag keeps that
// clamped value from being saved.
void setSlider(QSlider& slider, double value) {
    const int step = static_cast<int>(std::lround(value * PetSettingsPane::sliderScale));
    if (slider.value() != step) slider.setValue(step);
}

void setText(QLabel& label, const QString& text) {
    if (label.text() != text) label.setText(text);
}

// A value label beside a slider: digits of one width, right-aligned, 45 points wide.
QLabel* valueLabel(const QString& text) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QGuiApplication::font().pointSizeF());
    QLabel* label = SettingsLayout::label(text, QGuiApplication::font());
    label->setFont(font);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(45);
    return label;
}

// A slider with its value label, as one control of a labelled row.
QWidget* sliderWithValue(QSlider* slider, QLabel* value) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The stretch gives the slider all the spare width, while the label keeps its fixed one.
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    return box;
}

} // namespace

SettingsNameField::SettingsNameField(QWidget* parent) : QLineEdit(parent) {}

void SettingsNameField::discardMarkedText() {
    if (!preedit_.isEmpty()) {
        // An empty input method event removes the composing text from the line edit and, through
        // the override below, from preedit_ too. Any edit signal it causes is ignored, because
        // refreshName() sets refreshing before calling this.
        QInputMethodEvent empty;
        inputMethodEvent(&empty);
    }
    preedit_.clear();
    QGuiApplication::inputMethod()->reset();
}

void SettingsNameField::inputMethodEvent(QInputMethodEvent* event) {
    // Noted first: the text change this event makes is seen with the composing state it leaves.
    preedit_ = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

void SettingsNameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (onEndEditing) onEndEditing();
}

void SettingsNameField::keyPressEvent(QKeyEvent* event) {
    // The line edit handles the key first, so the callback sees the field's text after the key has
    // taken effect. Key_Enter is the keypad's key.
    QLineEdit::keyPressEvent(event);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEndEditing) onEndEditing();
}

// The companion, the care actions and the artwork cache are held by reference and must outlive the
// pane. No control exists yet; the renderer maker is kept until makeBabyOptions() needs it.
PetSettingsPane::PetSettingsPane(CompanionSettingsEdits& companion, CompanionCareActions& care,
                                 AppearanceArtworkCache& artwork, BabyPreviewRendererMaker previewRenderers)
    : SettingsPaneController(companion), care_(care), artwork_(artwork),
      previewRenderers_(std::move(previewRenderers)) {}

// Clears the shared cell first, so a gallery callback that can still lock it finds null instead of
// a dead pane. The gallery goes with this class's members, before the base class releases the
// view.
PetSettingsPane::~PetSettingsPane() {
    *self_ = nullptr;
    // The gallery's list stays with the pane's view a moment longer; it must not call back.
    if (gallery_) gallery_->onSelection = nullptr;
}

// Both limits belong to the middle band: exactly 0.35 or 0.75 gives "balanced".
std::string PetSettingsPane::personality(double energy) {
    if (energy < 0.35) return "sleepy";
    if (energy > 0.75) return "playful";
    return "balanced";
}

// A slider at 1234 steps is 1.234 and shows 123%; at 1236 it shows 124%.
QString PetSettingsPane::percent(double value) {
    return QString::number(static_cast<long long>(std::round(value * 100))) + QLatin1Char('%');
}

void PetSettingsPane::buildContent() {
    nameField_ = new SettingsNameField;
    nameField_->setPlaceholderText(QStringLiteral("Mochi"));
    nameField_->setAccessibleName(QStringLiteral("Pet name"));
    // textEdited is sent for the user's edits and not for setText(), so showing a stored name does
    // not come back here as an edit.
    QObject::connect(nameField_, &QLineEdit::textEdited, nameField_, [this] { nameEdited(); });
    nameField_->onEndEditing = [this] { nameEditingEnded(); };

    speciesPopup_ = popup();
    SettingsLayout::fill(*speciesPopup_, speciesChoices);
    QObject::connect(speciesPopup_, &QComboBox::activated, speciesPopup_, [this] { changeSpecies(); });

    adoptButton_ =
        SettingsLayout::button(QStringLiteral("Adopt a New Pet\u2026"), nullptr, [this] { care_.askToAdopt(); });
    adoptionRow_ = settingsLabelledRow(QStringLiteral("Real Tumbletoe"), adoptButton_);

    gallery_ = std::make_unique<AppearanceGallery>(artwork_);
    // The callback holds a weak reference to the cell with the pane's address, not the pane
    // itself. It must pass two checks: the cell still exists, and the destructor has not nulled
    // it.
    std::weak_ptr<PetSettingsPane*> weak = self_;
    gallery_->onSelection = [weak](const CompanionAppearance& appearance) {
        if (const auto self = weak.lock(); self && *self) (*self)->chooseAppearance(appearance);
    };
    babyOptions_ = makeBabyOptions();

    sizeSlider_ = slider(0.6, 1.8, 1);
    sizeSlider_->setAccessibleName(QStringLiteral("Pet size"));
    sizeValue_ = valueLabel(QStringLiteral("100%"));
    // Unlike activated or textEdited, valueChanged is also sent when the program moves the slider,
    // so changeSize() and changeVolume() rely on the refreshing check. Connecting after slider()
    // has set the initial value keeps that first value from being stored.
    QObject::connect(sizeSlider_, &QSlider::valueChanged, sizeSlider_, [this] { changeSize(); });

    personality_ = popup();
    SettingsLayout::fill(*personality_, personalityChoices);
    QObject::connect(personality_, &QComboBox::activated, personality_, [this] { changePersonality(); });

    volume_ = slider(0, 1, 0.3);
    volume_->setAccessibleName(QStringLiteral("Sound volume"));
    volumeValue_ = valueLabel(QStringLiteral("30%"));
    QObject::connect(volume_, &QSlider::valueChanged, volume_, [this] { changeVolume(); });

    add(SettingsFormSection(QStringLiteral("Companion"),
                            {settingsLabelledRow(QStringLiteral("Name"), nameField_),
                             settingsLabelledRow(QStringLiteral("Species"), speciesPopup_), adoptionRow_}));
    // Both the gallery and the baby options are added; refresh() hides one of them according to
    // the species.
    add(SettingsFormSection(QStringLiteral("Appearance"),
                            {gallery_->scrollView(), babyOptions_,
                             settingsLabelledRow(QStringLiteral("Size"), sliderWithValue(sizeSlider_, sizeValue_))}));
    add(SettingsFormSection(
        QStringLiteral("Behavior"),
        {settingsLabelledRow(QStringLiteral("Personality"), personality_),
         settingsLabelledRow(QStringLiteral("Sound volume"), sliderWithValue(volume_, volumeValue_))}));
}

QWidget* PetSettingsPane::makeBabyOptions() {
    // The member pointer is passed by reference, so one call creates the popup, stores it in its
    // field and returns it for the row. All five popups share one handler, which reads them
    // together.
    const auto babyPopup = [this](QComboBox*& field, const Choices& choices) {
        field = popup();
        SettingsLayout::fill(*field, choices);
        QObject::connect(field, &QComboBox::activated, field, [this] { changeBabyAppearance(); });
        return field;
    };
    QWidget* column = SettingsLayout::column({
        settingsLabelledRow(QStringLiteral("Eye color"), babyPopup(eyeColor_, choicesOf(BabyProfile::eyes))),
        settingsLabelledRow(QStringLiteral("Skin tone"), babyPopup(skinTone_, choicesOf(BabyProfile::skinTones))),
        settingsLabelledRow(QStringLiteral("Hair style"), babyPopup(hairStyle_, hairStyleChoices)),
        settingsLabelledRow(QStringLiteral("Hair color"), babyPopup(hairColor_, choicesOf(BabyProfile::hairColors))),
        settingsLabelledRow(QStringLiteral("Outfit"), babyPopup(outfit_, choicesOf(BabyProfile::outfits))),
    });
    babyPreview_ = new BabyAppearanceView(previewRenderers_);
    babyPreview_->setFixedSize(170, 150);
    auto* options = new QWidget;
    auto* layout = new QHBoxLayout(options);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(babyPreview_, 0, Qt::AlignVCenter);
    layout->addWidget(column, 1, Qt::AlignVCenter);
    return options;
}

void PetSettingsPane::refresh() {
    // nameField_ is the first control buildContent() makes, so a null here means there is nothing
    // to show yet.
    if (!nameField_) return;
    refreshing = true;
    // One copy serves the whole refresh, so all the controls show the same state.
    const CompanionSettings settings = companion.settings();
    const std::optional<std::string> recoveryTitle = care_.careRecoveryTitle();
    if (recoveryTitle) {
        const QString title = QString::fromStdString(*recoveryTitle);
        if (adoptButton_->text() != title) adoptButton_->setText(title);
    }
    // The row needs both a title to offer and a pet that is not hidden. Without a title the button
    // keeps its last text, which is not seen because the row is hidden.
    adoptionRow_->setHidden(settings.hidden || !recoveryTitle);
    speciesPopup_->setEnabled(!care_.babyMeltdown());

    const bool baby = settings.species() == CompanionSpecies::human;
    gallery_->scrollView()->setHidden(baby);
    babyOptions_->setHidden(!baby);
    babyPreview_->show(baby ? std::optional<BabyProfile>(settings.baby) : std::nullopt);

    // The baby's popups are filled for cats and dogs too, so they are already right when the
    // species changes to human.
    SettingsLayout::select(settings.baby.eye, *eyeColor_);
    SettingsLayout::select(settings.baby.skin, *skinTone_);
    SettingsLayout::select(std::string(BabyProfile::rawValue(settings.baby.hairStyle)), *hairStyle_);
    SettingsLayout::select(settings.baby.hair, *hairColor_);
    SettingsLayout::select(settings.baby.outfit, *outfit_);
    // Bald only disables the hair colour; the stored colour stays and applies again with another
    // style.
    hairColor_->setEnabled(settings.baby.hairStyle != BabyProfile::HairStyle::bald);

    refreshName(settings.name);
    SettingsLayout::select(settings.speciesID, *speciesPopup_);
    if (!baby) {
        // If the catalog finds no appearance for the settings, the gallery keeps what it showed
        // before.
        if (const auto appearance = currentAppearance(settings))
            gallery_->refresh(settings.speciesID, std::string(appearance->identifier));
    }

    setSlider(*sizeSlider_, settings.size);
    setText(*sizeValue_, percent(settings.size));
    SettingsLayout::select(personality(settings.energy), *personality_);
    volume_->setEnabled(settings.audioEnabled);
    setSlider(*volume_, settings.volume);
    setText(*volumeValue_, percent(settings.volume));
    refreshing = false;
}

void PetSettingsPane::artworkLoaded(const std::string& appearanceID) {
    if (gallery_) gallery_->artworkLoaded(appearanceID);
}

// ---- Name: stored at every keystroke, never overwritten under the user's typing unless the stored
// name changed elsewhere meanwhile ----

void PetSettingsPane::refreshName(const std::string& stored) {
    // Must be worked out before the next line overwrites lastPresentedName_: it tells whether the
    // stored name is the one the field was last given.
    const bool presented = lastPresentedName_ && *lastPresentedName_ == stored;
    lastPresentedName_ = stored;
    const QString name = QString::fromStdString(stored);
    if (nameField_->isBeingEdited()) {
        // With the focus in the field, an unchanged stored name leaves the text alone. If "Mochi"
        // is stored and was presented, a half-typed "Moc" survives the refresh; if the stored name
        // has become "Luna", it replaces the typing.
        if (presented || nameField_->text() == name) return;
        // The old flag is put back rather than cleared, because this runs inside refresh(), where
        // it is already true, as well as from commitName(), where it is not.
        const bool wasRefreshing = std::exchange(refreshing, true);
        // The composition goes before the new text is set, so that it cannot be left on show or be
        // committed into the new name.
        nameField_->discardMarkedText();
        nameField_->setText(name);
        nameField_->setCursorPosition(static_cast<int>(name.size()));
        refreshing = wasRefreshing;
    } else if (nameField_->text() != name) {
        nameField_->setText(name);
    }
}

void PetSettingsPane::nameEdited() {
    // While text is being composed nothing is stored. The event that ends the composition clears
    // preedit_ before its text change is signalled, so the finished text passes this check.
    if (refreshing || nameField_->hasMarkedText()) return;
    commitName();
}

void PetSettingsPane::commitName() {
    const std::string stored = companion.settings().name;
    // If the field last showed "Mochi" and the stored name is now "Luna", typing "Mochis" must not
    // overwrite "Luna". An empty lastPresentedName_ counts as a mismatch too, so nothing is stored
    // before a name has been shown.
    if (!lastPresentedName_ || *lastPresentedName_ != stored) {
        // Changed elsewhere since the field last showed it: that name wins, this keystroke is dropped.
        refreshName(stored);
        return;
    }
    const std::string typed = nameField_->text().toStdString();
    companion.editSettings([&typed](CompanionSettings& settings) { settings.name = typed; });
    // Reads the name back instead of assuming the typed one was stored as it is. Otherwise a
    // difference would look like a change from elsewhere at the next keystroke.
    lastPresentedName_ = companion.settings().name;
}

void PetSettingsPane::nameEditingEnded() {
    if (refreshing) return;
    commitName();
    // Once editing ends the field shows the name as stored, even where it differs from what was
    // typed.
    const QString stored = QString::fromStdString(companion.settings().name);
    if (nameField_->text() != stored) {
        const bool wasRefreshing = std::exchange(refreshing, true);
        nameField_->setText(stored);
        refreshing = wasRefreshing;
    }
}

// ---- The other controls ----

void PetSettingsPane::changeSpecies() {
    if (refreshing) return;
    if (const auto species = SettingsLayout::value(*speciesPopup_)) companion.selectSpecies(*species);
}

void PetSettingsPane::changeSize() {
    if (refreshing) return;
    // Turns steps back into a value: 1250 becomes 1.25.
    const double size = sizeSlider_->value() / sliderScale;
    companion.editSettings([size](CompanionSettings& settings) { settings.size = size; });
}

void PetSettingsPane::changeVolume() {
    if (refreshing) return;
    const double volume = volume_->value() / sliderScale;
    companion.editSettings([volume](CompanionSettings& settings) { settings.volume = volume; });
}

// Stores the one energy that stands for the chosen band. The popup's activated signal also comes
// when the current entry is picked again, so choosing "balanced" at an energy of 0.6 moves it to
// 0.55.
void PetSettingsPane::changePersonality() {
    if (refreshing) return;
    const auto chosen = SettingsLayout::value(*personality_);
    const std::optional<double> energy = chosen ? energyOf(*chosen) : std::nullopt;
    if (!energy) return;
    companion.editSettings([energy](CompanionSettings& settings) { settings.energy = *energy; });
}

void PetSettingsPane::changeBabyAppearance() {
    // The popups hold values for a cat or dog as well, so the species is checked before anything
    // is written to the baby's profile.
    if (refreshing || companion.settings().species() != CompanionSpecies::human) return;
    const auto eye = SettingsLayout::value(*eyeColor_);
    const auto skin = SettingsLayout::value(*skinTone_);
    const auto hair = SettingsLayout::value(*hairColor_);
    const auto outfit = SettingsLayout::value(*outfit_);
    const auto styleValue = SettingsLayout::value(*hairStyle_);
    const auto style = styleValue ? BabyProfile::hairStyleFromRawValue(*styleValue) : std::nullopt;
    // All the values go into one edit, and a popup without a value, or a style that is not
    // recognised, leaves its setting as it was.
    companion.editSettings([&](CompanionSettings& settings) {
        if (eye) settings.baby.eye = *eye;
        if (skin) settings.baby.skin = *skin;
        if (hair) settings.baby.hair = *hair;
        if (outfit) settings.baby.outfit = *outfit;
        if (style) settings.baby.hairStyle = *style;
    });
}

void PetSettingsPane::chooseAppearance(const CompanionAppearance& appearance) {
    const CompanionSettings& settings = companion.settings();
    // A choice for another species than the current one is dropped, and so is the appearance
    // already in use, so neither reaches selectAppearance().
    if (appearance.speciesID != settings.speciesID) return;
    const auto current = currentAppearance(settings);
    if (current && current->identifier == appearance.identifier) return;
    companion.selectAppearance(std::string(appearance.identifier));
}

// Leaves out the last constructor argument, so the pane takes the preview renderers that
// installedPreviewRenderers() returns at the time of this call.
std::unique_ptr<SettingsPaneController>
makePetSettingsPane(CompanionSettingsEdits& companion, CompanionCareActions& care, AppearanceArtworkCache& artwork) {
    return std::make_unique<PetSettingsPane>(companion, care, artwork);
}

} // namespace tumbletoe
