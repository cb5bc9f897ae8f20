#pragma once

#include <glm/vec3.hpp>

#include <optional>

namespace tumbletoe {

// Fixed choreography of the care actions and the box play: pure functions of the action's age
// (seconds on its timeline) that the care props and the rigs turn into poses. Single precision
// throughout, so every reader gets the same curve for the same moment.
struct PetCareTimeline {
    struct Serving {
        float bowl = 0;     // the bowl is set down
        float vessel = 0;   // the jug or food bag is shown
        float pour = 0;     // the stream is pouring
        float fill = 0;     // how full the bowl has been poured
        float consumed = 0; // how much has been eaten or drunk
        float eating = 0;   // the pet is at the bowl
        float level = 0;    // what is left in the bowl
    };

    struct LitterVisit {
        float sniff = 0;
        float squat = 0;
        float dropping = 0;
        float scratch = 0;
        float tray = 0;
    };

    struct LitterCleaning {
        int index = 0;   // the scoop under way (3 when all are done)
        float phase = 0; // progress of that scoop
        int removed = 0; // clumps taken out so far
    };

    struct DogPoop {
        float sniff = 0;
        float squat = 0;
        float dropping = 0;
    };

    struct BoxMotion {
        struct Paw {
            float reach = 0;
            float height = 0;
        };

        float travel = 0;  // forward distance toward and into the box, 0 to 4.12
        float arc = 0;     // height of the leap's arc
        float sink = 0;    // how far the body sinks into the box, 0 to 0.07
        float leap = 0;    // linear progress of the leap
        float crouch = 0;  // the squat before a leap
        float landing = 0; // the landing impact
        float box = 0;     // presence of the box
        float turn = 0;    // progress of turning around inside the box
        float tuck = 0;    // paws tucked under the body
        float inside = 0;  // the body counts as inside the box

        // Offsets of a front or hind paw for this motion.
        Paw paw(bool front) const;
    };

    static Serving serving(float age, float duration, bool water);
    static float brushing(float age, float duration);
    static LitterVisit litterVisit(float age, float duration);
    static LitterCleaning litter(float age);
    static DogPoop dogPoop(float age, float duration);
    static float toilet(float age, float duration);
    // `exitingAt`: none while the cat stays, else the seconds since leaving began.
    static BoxMotion boxMotion(float age, std::optional<float> exitingAt);
};

// One paw stroke at the yarn ball: the first starts 1.15 s into the play, then one every 3.1 s.
struct CatYarnStroke {
    int index = 0;  // which stroke since the play began; -1 for an age that is not finite or too large
    float time = 0; // seconds into that stroke, 0 <= time < 3.1

    explicit CatYarnStroke(double age);

    // How far the body leans into the stroke.
    float lean() const;
    // Where the striking paw is; `side` is the paw's lateral sign (+1 or -1).
    glm::vec3 paw(glm::vec3 rest, glm::vec3 ball, float side) const;
};

// Keeps a paw inside the cardboard box (box space).
struct PetCardboardBox {
    // Moves a requested pad position onto the box floor or rim and within the leg's reach.
    static glm::vec3 fittedPad(glm::vec3 pad, glm::vec3 shoulder, float reach, glm::vec3 halfSize, bool landed);
};

} // namespace tumbletoe
