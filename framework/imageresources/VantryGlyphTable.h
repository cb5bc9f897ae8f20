#pragma once

#include <array>
#include <string_view>

// The drawings of the image-resources bundle and the symbol-style names that lead to them. Every
// name of vantryGlyphNames has its drawing in glyphs/<name>.svg beside this file (24 by 24 view
// box, one colour); tools/glyphs copies those into the bundle's SVG folder and renders each as a
// template bitmap into its Templates folder.

// A symbol-style name that is drawn under another image name.
struct VantryGlyphAlias {
    std::string_view symbolName;
    std::string_view imageName;
};

inline constexpr std::array<VantryGlyphAlias, 25> vantryGlyphAliases{{
    {"arrow.down.circle", "updates"},
    {"arrow.triangle.2.circlepath", "updates"},
    {"bubble.left.and.bubble.right", "support"},
    {"cable.connector", "connector"},
    {"checkmark", "check"},
    {"display.resize", "display-resize"},
    {"doc.on.doc", "copy"},
    {"doc.text", "notes"},
    {"envelope", "support"},
    {"folder.badge.gearshape", "smart-collection"},
    {"folder.fill", "collection"},
    {"checkmark.square", "checkbox-on"},
    {"square", "checkbox-off"},
    {"gearshape", "settings"},
    {"info.circle", "info"},
    {"magnifyingglass", "search"},
    {"minus", "remove"},
    {"pencil", "edit"},
    {"plus", "add"},
    {"questionmark.circle", "help"},
    {"square.and.arrow.up", "export"},
    {"star", "favorite"},
    {"terminal", "log"},
    {"trash", "delete"},
    {"xmark", "close"},
}};

// Every image of the bundle: first the targets of the aliases, then the symbol names that the
// menus, windows and panes ask for under their own names.
inline constexpr std::array<std::string_view, 79> vantryGlyphNames{
    // Targets of the aliases.
    "add", "check", "checkbox-off", "checkbox-on", "close", "collection", "connector", "copy", "delete",
    "display-resize", "edit", "export", "favorite", "help", "info", "log", "notes", "remove", "search", "settings",
    "smart-collection", "support", "updates",
    // Actions of the catalogue.
    "pawprint", "figure.walk", "figure.crawl", "figure.stand", "gift", "hand.draw", "hand.raised", "cursorarrow",
    "circle.dotted", "leaf", "shippingbox", "arrow.up.forward", "tennisball", "puzzlepiece", "sparkles", "wind",
    "pawprint.circle", "moon.zzz", "sun.max", "face.smiling", "heart.circle", "exclamationmark.circle", "drop", "eye",
    "fork.knife", "bathtub", "heart", "cross.case",
    // Support window, debug log window and farewell panel.
    "checkmark.circle", "square.and.arrow.down", "ladybug", "newspaper.fill",
    // Website destinations.
    "globe", "square.grid.2x2", "person.crop.circle", "person.crop.circle.badge.plus", "person.crop.circle.badge.minus",
    // Status menu, care rows, journal, main menu and settings window.
    "pawprint.fill", "speaker.wave.2", "eye.slash", "power", "exclamationmark.triangle.fill", "shuffle",
    "arrow.counterclockwise", "book", "bell", "note.text", "waveform.path.ecg", "heart.fill", "arrow.uturn.backward",
    "arrow.uturn.forward", "scissors", "doc.on.clipboard", "arrow.up.left.and.arrow.down.right", "checklist",
    "display"};
