/*
 * Compares the buffer descriptors of a loaded net with what an algorithm declares, and turns the
 * first mismatch into a log line and an error code. expectInput and expectOutput pick the list and
 * leave the work to expectBuffer, which tests the index, then the element type, then the four
 * measures and last the squareness. Only descriptors are read here, not the memory they point to.
 * An unloaded Net has empty lists, so a contract for its buffer 0 already fails at the index test.
 */
#include "algo/base/net_contract.h"

#include <string>
#include <string_view>

#include "algo/base/tensor.h"

namespace zarn {
namespace {

// Joins the names of the set bits: kBytes gives "int8 or uint8". A set without a known bit gives
// "unknown".
std::string typeNames(unsigned types) {
    constexpr std::pair<unsigned, const char*> kNames[] = {{kInt8, "int8"},
                                                           {kUint8, "uint8"},
                                                           {kInt16, "int16"},
                                                           {kUint16, "uint16"},
                                                           {kFloat, "float32"}};
    std::string names;
    for (const auto& [type, name] : kNames) {
        if (types & type) {
            names.append(names.empty() ? "" : " or ").append(name);
        }
    }
    return names.empty() ? "unknown" : names;
}

// {3, 3} gives "3", {1, 80} gives "1 to 80" and atLeast(1) gives "1 or more".
std::string rangeText(Range range) {
    std::string text = std::to_string(range.least);
    if (range.most == INT_MAX) {
        text.append(" or more");
    } else if (range.most != range.least) {
        text.append(" to ").append(std::to_string(range.most));
    }
    return text;
}

/// A trained export is float throughout; the way to an integer boundary is standard ONNX.
const char* integerBoundaryHint(std::string_view side, unsigned type) {
    if (type != kFloat) {
        return "";
    }
    return side == "input" ? " (to give a float export an integer input, let that input feed a "
                             "DequantizeLinear node)"
                           : " (to give a float export an integer output, take it from a "
                             "QuantizeLinear node)";
}

int expectBuffer(const Net& net, const char* side, std::span<const qel::POKTBuff> buffs, int index,
                 const BuffContract& contract) {
    // Has to come first, since the descriptor is fetched by this index right after.
    ZARN_EXPECT_MODEL(net, index >= 0 && index < std::ssize(buffs),
                      "%s %d is needed, but its node list names only %zu", side, index,
                      buffs.size());
    const qel::POKTBuff& buff = buffs[index];

    // Turns the type code into its TypeSet bit. Shifting by 32 or more would be undefined, and a
    // negative code becomes a huge unsigned number, so both end as 0, which matches no contract.
    const unsigned type = static_cast<unsigned>(buff.buffType) < 32 ? 1u << buff.buffType : 0;
    ZARN_EXPECT_MODEL(net, contract.types & type, "%s %d is of type %s, needs %s%s", side, index,
                      typeNames(type).c_str(), typeNames(contract.types).c_str(),
                      integerBoundaryHint(side, type));

    // Both ends of a range are allowed. With .channels = 3 the range is {3, 3}, so a buffer of 4
    // channels is refused with "has channel count 4, needs 3". The order of the rows decides which
    // mismatch is reported.
    const struct {
        const char* what;
        int value;
        Range range;
    } measures[] = {{"channel count", buff.chanNum, contract.channels},
                    {"width", buff.buffWid, contract.width},
                    {"height", buff.buffHei, contract.height},
                    {"element count", elementCount(buff), contract.elements}};
    for (const auto& measure : measures) {
        ZARN_EXPECT_MODEL(
            net, measure.value >= measure.range.least && measure.value <= measure.range.most,
            "%s %d has %s %d, needs %s", side, index, measure.what, measure.value,
            rangeText(measure.range).c_str());
    }
    ZARN_EXPECT_MODEL(net, !contract.square || buff.buffWid == buff.buffHei,
                      "%s %d is %dx%d, needs to be square", side, index, buff.buffWid,
                      buff.buffHei);
    return HBXResultSuccess;
}

}  // namespace

int expectInput(const Net& net, int index, const BuffContract& contract) {
    return expectBuffer(net, "input", net.getIBuffs(), index, contract);
}

int expectOutput(const Net& net, int index, const BuffContract& contract) {
    return expectBuffer(net, "output", net.getOBuffs(), index, contract);
}

// Stops at the first mismatch, inputs before outputs. Position i in a list is checked against node
// i of the model.
int expectBuffers(const Net& net, std::initializer_list<BuffContract> inputs,
                  std::initializer_list<BuffContract> outputs) {
    for (int i = 0; i < std::ssize(inputs); ++i) {
        ZARN_RETURN_IF_ERROR(expectInput(net, i, inputs.begin()[i]));
    }
    for (int i = 0; i < std::ssize(outputs); ++i) {
        ZARN_RETURN_IF_ERROR(expectOutput(net, i, outputs.begin()[i]));
    }
    return HBXResultSuccess;
}

}  // namespace zarn
