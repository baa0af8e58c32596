/*
 * Runs the library through its public interface and flattens what a call leaves behind into one
 * comparable string. `Library` initialises the platform, and `Caller` creates a session and a
 * client on it, so a `Library` has to exist first and go last. `Caller::call` processes a request
 * and then reads the session's newest record, whose data `Gatherer` appends according to their
 * keys.
 */
#include "robustness/support/caller.h"

#include <span>
#include <stdexcept>

#include "image/view.h"

namespace zarn::test {
namespace {

/// Appends the values of the public records to a text.
struct Gatherer {
    std::string bytes;

    // The fallback for types without an overload of their own, copied byte for byte. A type that
    // holds pointers needs its own overload, or else addresses, which differ from run to run,
    // would end up in the text.
    template <typename Plain>
    void add(const Plain& value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    template <typename Entry>
    void addAll(const Entry* entries, int64_t count) {
        if (count < 0) {
            throw std::runtime_error("a record has a negative count");
        }
        // The count goes in front of the entries, so that lists split in different places give
        // different texts: {1, 2}, {3} does not look like {1}, {2, 3}.
        add(count);
        for (const Entry& entry : std::span(entries, count)) {
            add(entry);
        }
    }

    void add(const VImageF& image) {
        add(std::array{image.format, image.width, image.height});
        const Rows<const char> rows = rowsOf<char>(image);
        for (int y = 0; y < rows.height(); ++y) {
            // Row by row, because the bytes between the end of one row and the start of the next
            // are not part of the image.
            bytes.append(rows.row(y), rows.width());
        }
    }

    template <typename Record, typename Entry>
    void addList(const Record& record, const Entry* entries, int64_t count) {
        // The entries are read even when `isValid` is false, so the counts and pointers have to
        // hold in invalid records too.
        add(record.isValid);
        addAll(entries, count);
    }

    template <typename Record>
    void addMask(const Record& record) {
        add(std::array<int64_t, 5>{record.isValid, record.l, record.t, record.r, record.b});
        add(record.mask);
    }

    // Without data the list counts as empty, whatever `rows` and `cols` say.
    void add(const ZARNMap& map) { addList(map, map.data, map.data ? map.rows + map.cols : 0); }
    void add(const ZARNFaceTag& face) { addList(face, face.tags, face.tagNum); }
    void add(const ZARNObjMask& object) { addMask(object); }
    void add(const ZARNTagData& data) { addList(data, data.tags, data.tagNum); }
    void add(const ZARNObjData& data) { addList(data, data.objs, data.objNum); }
    void add(const ZARNMapData& data) { addList(data, data.maps, data.num); }
    void add(const ZARNDepData& data) { addList(data, &data.depth, 1); }
    void add(const ZARNSegData& data) { addList(data, &data.mask, 1); }
    void add(const ZARNObjTagData& data) { addList(data, data.faces, data.faceNum); }
    void add(const ZARNObjPtsData& data) { addList(data, data.keyPoints, data.faceNum); }
    void add(const ZARNObjPoseData& data) { addList(data, data.facePoses, data.faceNum); }

    void add(const ZARNObjPts& face) {
        addList(face, face.points, face.pntNum);
        addAll(face.scores, face.pntNum);
        addAll(face.partScores, face.partNum);
    }

    void add(const ZARNObjSegData& data) {
        addMask(data);
        addAll(data.objMasks, data.objNum);
    }

    // The cast is unchecked, so the type has to be the one that belongs to the key.
    template <typename Record>
    void addAs(const void* record) {
        add(*static_cast<const Record*>(record));
    }

    // Exact keys come first, since the kind in the top byte would pick another type for some of
    // them. In the second switch a key such as 0x02000301 is looked up as 0x02000000, and one of
    // no listed kind is read as `ZARNTagData`.
    void addRecord(uint32_t key, const void* record) {
        switch (key) {
            case kZARNClsFaceAttr:
            case kZARNClsFacePllm: return addAs<ZARNObjTagData>(record);
            case kZARNDetFacePose: return addAs<ZARNObjPoseData>(record);
            case kZARNDetFaceOutline: return addAs<ZARNObjPtsData>(record);
            case kZARNSegPortraitLip:
            case kZARNSegMattingPortrait: return addAs<ZARNObjSegData>(record);
            case kZARNSegPortrait: return addAs<ZARNObjData>(record);
            case kZARNKeySceneClassMap: return addAs<ZARNSegData>(record);
            case kZARNKeySceneDepth: return addAs<ZARNDepData>(record);
            case kZARNKeyOpensetFeatures: return addAs<ZARNMapData>(record);
        }
        // For the others the key's top byte tells the kind.
        switch (key & 0xFF000000) {
            case kZARNDetWord: return addAs<ZARNObjData>(record);
            case kZARNDepSpe: return addAs<ZARNDepData>(record);
            case kZARNSegSky: return addAs<ZARNSegData>(record);
            default: return addAs<ZARNTagData>(record);
        }
    }
};

int initPlatform(const char* configPath) {
    const ZARNPlatformParam platform{.confPath = configPath};
    return zarnPlatformInit(&platform);
}

}  // namespace

// A failed start is kept in `initCode` and not thrown, so that tests can examine it. The
// destructor ends the platform in either case.
Library::Library(const char* configPath) : initCode(initPlatform(configPath)) {}

Caller::Caller(int logLevel, const char* dumpPath) {
    const ZARNSessionParam session{.sessionName = "a session with a long name"};
    const ZARNClientParam client{.username = "a client with a long name",
                                 .dumpPath = dumpPath,
                                 .dumpPrefix = "dump",
                                 .debugLevel = logLevel};
    mSession = zarnSessionCreate(&session);
    mClient = zarnClientCreate(mSession, &client);
}

Outcome Caller::call(uint32_t ability, const Inputs& inputs) const {
    // The temporary request lives until the end of this statement, and so for the whole of the
    // call that reads it.
    const bool succeeded = zarnClientProcess(mClient, ability, AnyRequest(ability, inputs).get());
    // Reads the session's newest record, so no other call may use this session in between. Threads
    // therefore need a `Caller` each.
    Outcome outcome = lastOutcome();
    if (succeeded != (outcome.code == HBXResultSuccess)) {
        throw std::runtime_error("result handle and code disagree");
    }
    return outcome;
}

Outcome Caller::lastOutcome() const {
    uint32_t recordNum = 0;
    ZARNRecord* records = nullptr;
    // The check for zero also protects the index below, where 0 - 1 would wrap round to
    // 4,294,967,295.
    if (zarnSessionGetRecord(mSession, &recordNum, &records) != HBXResultSuccess ||
        recordNum == 0) {
        throw std::runtime_error("the call left no record");
    }
    const ZARNRecord& call = records[recordNum - 1];
    // The text is a copy, so the outcome remains usable after the session is gone.
    Gatherer gatherer;
    for (uint32_t i = 0; i < call.dataNum; ++i) {
        gatherer.addRecord(call.dataKeys[i], call.datas[i]);
    }
    return {call.ret, std::move(gatherer.bytes)};
}

}  // namespace zarn::test
