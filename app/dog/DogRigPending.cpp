// The frame steps that once gave only their neutral result: the choreography, the face and the
// silhouette now each have their own file, and nothing is left pending here.
#include "app/dog/DogRig.h"

namespace tumbletoe {} // namespace tumbletoe
