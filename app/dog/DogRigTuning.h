#pragma once
// The dog's choreography numbers as named tables.

namespace tumbletoe::dogrig {

// How much the tail wags in each action (0 still, 1 the fullest wag); the resting pose's own is
// DogPose::wag.
struct TailWag {
    float idle = 0.28f;
    float stroll = 0.42f; // also while leaving
    float nap = 0.0f;
    float wake = 0.7f;
    float treat = 0.9f;
    float drink = 0.4f;
    float medicine = 0.24f;
    float brush = 0.72f; // by the brushing's weight
    // While the dog squats for the poop it wags squatting, and squatting + squatRelief standing.
    float squatting = 0.07f;
    float squatRelief = 0.23f;
    // At the toilet, from toiletStart rising by toiletRise over the last seconds of the visit.
    float toiletStart = 0.1f;
    float toiletRise = 0.45f;
    float belly = 0.7f;
    float playbow = 1.0f;
    float shake = 0.18f;
    float groom = 0.15f;
    float paw = 0.88f;
    float chew = 0.36f;
    float fetch = 0.85f;
    float chaseBarking = 1.0f;
    float chase = 0.75f;
    float cursor = 0.9f;
    float curious = 0.45f;
};
inline constexpr TailWag tailWag{};

} // namespace tumbletoe::dogrig
