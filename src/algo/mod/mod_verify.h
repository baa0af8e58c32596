#pragma once

// The second look at each detected object: the order in which the verifiers are asked, and what
// their outputs mean.

#include <functional>

#include "algo/mod/mod_objects.h"
#include "qel/pokt_buff.h"

namespace zarn {

/// Runs the verifier of an object's type and stores the probability that the object is real.
using Verifier = std::function<int(float& score, const DetObj& object)>;

/// Marks every object as verified or removes it. Pets need no verifier, and neither do the head and
/// the body that belong to a verified face, or the body of a verified head.
void runCascade(DetObjList& list, float threshold, const Verifier& verify);

/// A face verifier gives an embedding, which is compared with two unit vectors.
struct EmbeddingRule {
    int first;                          ///< the embedding's place in the output
    int size;                           ///< of the embedding and of each prototype
    float acceptBonus;                  ///< added to the cosine with the accepting prototype
    std::span<const float> prototypes;  ///< the rejecting one, then the accepting one
};

/// Both read an int8 output. An embedding of zeros gives NaN.
float scoreEmbedding(const qel::POKTBuff& output, const EmbeddingRule& rule);
/// Of two logits, rejecting and accepting.
float scoreLogits(const qel::POKTBuff& output, float rejectBonus);

}  // namespace zarn
