#pragma once

#include "app/core/CompanionCatalog.h"
#include "app/ui/BabyPreview.h"
#include "app/ui/SettingsPaneKit.h"

#include <QLineEdit>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tumbletoe {

class AppearanceArtworkCache;
class AppearanceGallery;
class CompanionCareActions;

// The pet's name field. It keeps what an input method is composing: the preedit of its last input
// method event, so the pane stores nothing while the user composes.
class SettingsNameField final : public QLineEdit {
public:
    explicit SettingsNameField(QWidget* parent = nullptr);

    // Being edited: the field has the focus.
    bool isBeingEdited() const { return hasFocus(); }
    // The input method's composing text is on show.
    bool hasMarkedText() const { return !preedit_.isEmpty(); }
    // Drops the composing text and tells the input method to start over.
    void discardMarkedText();

    // Return pressed or the focus lost.
    std::function<void()> onEndEditing;

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString preedit_;
};

// "Your Tumbletoe": the pet's name and species, the adoption of a new pet when the diary offers
// one, its looks (a gallery of pictures for cats and dogs; colours, hair and outfit with a live
// preview for the baby), its size, personality and sound volume. It keeps no setting: each change
// is one controller operation, and each refresh shows the stored values without writing them back.
class PetSettingsPane final : public SettingsPaneController {
public:
    // The pane over the companion's settings edits, its care and the appearance pictures.
    PetSettingsPane(CompanionSettingsEdits& companion, CompanionCareActions& care, AppearanceArtworkCache& artwork,
                    BabyPreviewRendererMaker previewRenderers = installedPreviewRenderers());
    ~PetSettingsPane() override;

    void artworkLoaded(const std::string& appearanceID) override;

    // The personality shown for an energy.
    static std::string personality(double energy);
    // A slider's value as its label shows it: percent, rounded half away from zero.
    static QString percent(double value);

    // The controls (tests).
    SettingsNameField* nameField() const { return nameField_; }
    QComboBox* speciesPopup() const { return speciesPopup_; }
    QComboBox* personalityPopup() const { return personality_; }
    QComboBox* eyeColorPopup() const { return eyeColor_; }
    QComboBox* hairStylePopup() const { return hairStyle_; }
    QComboBox* hairColorPopup() const { return hairColor_; }
    QComboBox* outfitPopup() const { return outfit_; }
    QComboBox* skinTonePopup() const { return skinTone_; }
    QSlider* sizeSlider() const { return sizeSlider_; }
    QSlider* volumeSlider() const { return volume_; }
    QLabel* sizeLabel() const { return sizeValue_; }
    QLabel* volumeLabel() const { return volumeValue_; }
    QWidget* adoptionRow() const { return adoptionRow_; }
    QPushButton* adoptButton() const { return adoptButton_; }
    QWidget* babyOptions() const { return babyOptions_; }
    BabyAppearanceView* babyPreview() const { return babyPreview_; }
    AppearanceGallery* gallery() const { return gallery_.get(); }

    // Slider steps of a value.
    static constexpr double sliderScale = 1000;

protected:
    void buildContent() override;
    void refresh() override;

private:
    void nameEdited();
    void nameEditingEnded();
    void commitName();
    void refreshName(const std::string& stored);
    QWidget* makeBabyOptions();
    void changeSpecies();
    void changeSize();
    void changeVolume();
    void changePersonality();
    void changeBabyAppearance();
    void chooseAppearance(const CompanionAppearance& appearance);

    CompanionCareActions& care_;
    AppearanceArtworkCache& artwork_;
    BabyPreviewRendererMaker previewRenderers_;
    SettingsNameField* nameField_ = nullptr;
    std::optional<std::string> lastPresentedName_;
    QComboBox* speciesPopup_ = nullptr;
    QPushButton* adoptButton_ = nullptr;
    BabyAppearanceView* babyPreview_ = nullptr;
    QComboBox* eyeColor_ = nullptr;
    QComboBox* skinTone_ = nullptr;
    QComboBox* hairStyle_ = nullptr;
    QComboBox* hairColor_ = nullptr;
    QComboBox* outfit_ = nullptr;
    QWidget* babyOptions_ = nullptr;
    QWidget* adoptionRow_ = nullptr;
    std::unique_ptr<AppearanceGallery> gallery_;
    QSlider* sizeSlider_ = nullptr;
    QLabel* sizeValue_ = nullptr;
    QComboBox* personality_ = nullptr;
    QSlider* volume_ = nullptr;
    QLabel* volumeValue_ = nullptr;
    std::shared_ptr<PetSettingsPane*> self_ = std::make_shared<PetSettingsPane*>(this);
};

// The settings window's pet pane.
std::unique_ptr<SettingsPaneController>
makePetSettingsPane(CompanionSettingsEdits& companion, CompanionCareActions& care, AppearanceArtworkCache& artwork);

} // namespace tumbletoe
