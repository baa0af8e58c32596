/**
 * libzarn: image perception for camera pipelines. Valid as C99 and as C++.
 *
 * A host calls, in this order:
 *
 *     zarnPlatformInit                  once, with the configuration file
 *       zarnSessionCreate               per camera stream
 *         zarnClientCreate              per user of the stream
 *           zarnClientProcess           runs one ability on one request
 *           zarnClientGetData           fetches a result record by its data key
 *         zarnClientDestroy
 *       zarnSessionDestroy              frees every result of the session
 *     zarnPlatformDeinit
 *
 * Memory. The host owns its parameter records and all that they point to; the library reads them
 * during the call only. The library owns every result. Results accumulate in their session and
 * stay valid until it is destroyed, so a long-running host renews its session now and then.
 * Sessions that are still open when the process exits end among its static destructors.
 *
 * Threads. The library starts none. Calls of different abilities may run at once, on any sessions
 * and clients. The host must not overlap
 *   - zarnPlatformInit, zarnPlatformDeinit or zarnClientCreate with any other call;
 *   - two process, preload or unload calls of the same ability;
 *   - the use of a session or client with its destruction.
 *
 * Failures are logged and reported as a result code or a null pointer. Handles are tested for null
 * only. Zero every record before filling it; fields named `reserved` are never read.
 */
#ifndef ZARN_ZARN_H
#define ZARN_ZARN_H

#include <stdint.h>

#define ZARN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---------------------------------------------------------------------------- */

/** Codes of the inference engine and of the image kernels pass through beside these. */
enum HBXResult {
    HBXResultSuccess = 0,
    HBXResultEngineUnavailable = 2, /**< the inference engine is missing or refused to start */
    HBXResultInvalidParam = 3,      /**< a bad argument, or a model that does not fit */
    HBXResultUnsupported = 4,       /**< an image format, buffer type or mode that is not served */
    HBXResultNoMemory = 5,
    HBXResultNotReady = 6,    /**< the platform is not initialised or a network is not loaded */
    HBXResultFailed = 8,      /**< the ability is not enabled, or the work cannot be done */
    HBXResultConfigError = 18 /**< a configuration or data file is unreadable or invalid */
};

/* ---- Images and geometry --------------------------------------------------------------------- */

/** Pixel formats. Camera frames are NV21 or NV12; most abilities also take B8G8R8 and R8G8B8. */
enum VIFormat {
    kVIFormatB8G8R8 = 1,
    kVIFormatR8G8B8 = 2,
    kVIFormatB8G8R8A8 = 4,
    kVIFormatA8R8G8B8 = 6,
    kVIFormatR8G8B8A8 = 7,
    kVIFormatI420 = 8,
    kVIFormatGray = 9,
    kVIFormatNV12 = 17, /**< luma plane, then interleaved U, V at half size; even sizes only */
    kVIFormatNV21 = 18, /**< luma plane, then interleaved V, U at half size; even sizes only */
    kVIFormatYUV = 19,
    kVIFormatYV12 = 20,
    kVIFormatGrayS32 = 21,
    kVIFormatGrayS16 = 22,
    kVIFormatGrayU32 = 23,
    kVIFormatGrayU16 = 24,
    kVIFormatGrayFLOAT = 25,
    kVIFormatB8G8R8_P = 4096,
    kVIFormatR8G8B8_P = 4097,
    kVIFormatR16G16B16_P = 4098,
    kVIFormatR12G12B12P_P = 4099,
    kVIFormatR16G16B16 = 4100,
    kVIFormatRF32GF32BF32 = 4102,
    kVIFormatYUV_422_SP = 4352,
    kVIFormatYVU_422_SP = 4353,
    kVIFormatYUYV_422 = 4354,
    kVIFormatYVYU_422 = 4355,
    kVIFormatP010 = 8193,
    kVIFormatP016 = 8194,
    kVIFormatUBWC = 8195,
    kVIFormatRawUnpacked14C4 = 16387
};

/** An image in somebody's memory. Row y of plane i starts y * stride[i] bytes after data[i]. */
typedef struct VImageF {
    uint32_t reserved0;
    int32_t format; /**< a VIFormat */
    int32_t width;  /**< 1 to 32760 pixels */
    int32_t height; /**< 1 to 32760 pixels */
    void* data[4];  /**< only planes 0 and 1 are read */
    int32_t stride[4];
    uint8_t reserved[64];
} VImageF;

/** A box in pixels; `right` and `bottom` are exclusive. */
typedef struct VRect {
    int32_t left, top, right, bottom;
} VRect;

typedef struct VPointF {
    float x, y;
} VPointF;

/* ---- Abilities ------------------------------------------------------------------------------- */

/**
 * Each ability with the request that it takes and the record that it leaves under its own id as
 * the data key. The request is a ZARNCommProcParam unless another is named. An ability is served
 * only when the configuration enables it.
 */
enum ZARNAbility {
    /**
     * ZARNTagData with a tag of `type` 0 for each of the model's scores. `value` is inverted: 1
     * when the score is not above 0.5, else 0. Only the middle of the frame is judged, cut to the
     * network's proportions; `devRotation` is not read.
     */
    kZARNClsImgQuality = 0x01000000,

    /**
     * ZARNTagData with two tags. The first, of `type` 2, has `value` 1 when its score for moire is
     * above the configured "MoireTh". The second, of `type` 3, has the best stage, 0 to 2, as its
     * `value`; it is invalid, with `value` -1, when the model scores no stage above 0. The frame
     * must be NV21 or NV12, and is used as it lies. The two abilities differ only in their models.
     */
    kZARNClsOpticalNormal = 0x01010000,
    kZARNClsOpticalStage = 0x01011000,

    /**
     * ZARNTagData with 3 or 5 tags, as the model has classes. All are of `type` 1: a tag's position
     * tells its class. The first with the best `score` has `value` 1 and the others 0, so one is
     * always set. The three abilities differ only in their models.
     */
    kZARNClsGlareArc = 0x01020000,
    kZARNClsGlareStripe = 0x01021000,
    kZARNClsGlareCenter = 0x01022000,

    /**
     * ZARNClsFaceProcParam -> ZARNObjTagData: six tags per face, of the ZARNFaceTagType skin,
     * gender, race, age, quality and statue. A `score` is the probability of its value, except the
     * skin's, which is always 0.8825. The frame must be NV12 or NV21; the landmarks, not
     * `devRotation`, say which way is up.
     *
     * Entry i belongs to face i. It stays invalid, while the call succeeds, when the face has fewer
     * than 103 landmarks, when they lie outside the frame, or when they or the network's outputs
     * are not finite. Landmarks that all coincide fail the call.
     */
    kZARNClsFaceAttr = 0x01100000,

    /**
     * ZARNClsFaceProcParam -> ZARNObjTagData: per face one tag of a ZARNFaceTagType for each
     * configured selector, in their order. A `score` is the sigmoid of the best class's logit, so
     * it may be below 0.5. Needs boxes only. A box that leaves nothing of the frame to crop fails
     * the call with 3, and so does a network output that is not finite.
     */
    kZARNClsFacePllm = 0x01101000,

    /**
     * ZARNObjData: the upright bounds of up to 20 lines of text, from the top of the frame down,
     * and no more than the configuration's "MaxDetNum", which is 0 unless set. `type` is 0, `id`
     * the position and `score` always 0.9. Without text the record is valid and `objNum` is 0. The
     * frame is used as it lies, whatever `devRotation` says.
     */
    kZARNDetWord = 0x02000000,

    /**
     * ZARNObjData: up to 20 objects, best first. `type` is the model's class index, `id` the
     * position and `score` above 0.5. Boxes are cut to the frame, which may leave one empty. When
     * nothing is found the call succeeds, but `isValid` stays 0 and `objNum` stays 20. A frame
     * so thin that it shrinks to nothing in the network's input fails with 5.
     */
    kZARNDetNObj = 0x02100000,

    /**
     * ZARNObjData with up to 150 objects of a ZARNObjType: faces first, then heads, bodies and
     * pets, each kind largest first. `id` is an object's rank by `score`, the detector's
     * probability, and does not last from frame to frame. Boxes are in source pixels, at most width
     * - 1 and height - 1. The record's `isValid` is 0 when nothing was found.
     *
     * All four kinds are found when `devRotation` is 0, 90, 180 or 270 and the configuration names
     * a "mod_capture" model. Otherwise only faces are, however they lie. The frame is fitted into
     * the network at even sizes but boxes come back by the exact ratio, so they can be off by about
     * one pixel of the network's input.
     */
    kZARNDetMod = 0x02200000,

    /**
     * ZARNDetFacePoseProcParam -> ZARNObjPoseData, and kZARNKeyFaceMaskBoxes; entry i of both
     * belongs to face i. A face that cannot be measured, such as an empty box or one outside the
     * frame, stays invalid while the call succeeds.
     *
     * `roll` is the clockwise turn of the frame that would bring the face upright, from 0 to 360;
     * an angle of exactly 0 is reported as 360. It is measured as a tilt from `devRotation`, or
     * from scratch when that is -1. With a `devRotation` of 180 the tilt is subtracted, not added.
     *
     * A mask entry's `score` is the probability that the face wears a mask. Above 0.5 the entry is
     * valid, and has a box that follows from the face's box and roll.
     */
    kZARNDetFacePose = 0x02300000,

    /**
     * ZARNDetFaceOutlineProcParam -> ZARNObjPtsData: landmarks (see ZARNLandmark) in pixels of the
     * source, which must be NV12 or NV21. They may lie outside it. There must be at least one box.
     * With a `devRotation` of -1 the first face's roll says which way is up.
     *
     * Entry i belongs to box i, while `faceNum` counts only the valid entries: walk over all boxes
     * and test `isValid`. A face stays invalid when its box is under 4 pixels or outside the image,
     * when it is small, lies at 270 degrees and touches the left border, when its total score is
     * 0.1 or less, or when it is the only one and its points contradict its roll.
     *
     * Scores run from 0 to 1 and are taken before the parts are refined; the hairline's are 0. The
     * ten part scores are those of the whole face, the contour, the left and right eyebrow, the
     * left and right eye, the nose, the lips (0 or 1), and the two eyes again.
     */
    kZARNDetFaceOutline = 0x02301000,

    /**
     * ZARNDepData: a coarse Gray map of the whole frame, at the network's size. The values are the
     * model's own. The frame is used as it lies, whatever `devRotation` says.
     */
    kZARNDepSpe = 0x03000000,

    /**
     * ZARNDepData: a GrayU16 map with the frame's size and orientation, in which nearer is larger.
     * By default it is relative: each map is stretched over 0 to 25500, unless it is flat. With
     * `metricMode` configured it is the disparity of two cameras `baseline` millimetres apart, in
     * hundredths of a pixel of a quarter-size frame, for distances of 0.1 to 65 metres; that needs
     * `uiZoomRatio`. `devRotation` counts only with `depthMode` configured.
     */
    kZARNDepMono = 0x03001000,

    /**
     * ZARNDepBinoProcParam -> ZARNDepData: a GrayU16 map with the master's size and orientation,
     * of disparities in hundredths of a pixel, from 1 (farthest) to 65535. Both frames are NV12 or
     * NV21, of one size. 0 means no value: a black border of up to 15 pixels on each side of the
     * master is left out, unless a tenth of that frame is black.
     *
     * `devRotation` only selects one of two models. Every call loads its model anew, so preloading
     * saves no time; unloading frees 6 bytes of working memory per pixel.
     */
    kZARNDepBino = 0x03002000,

    /**
     * ZARNEstMotionProcParam -> ZARNTagData with one tag: `value` is 1 when something in the scene
     * moved from the master frame to the deputy frame, else 0; `type` is 0 and `score` 1. Camera
     * shake and a change of exposure do not count, but a fast pan does. Needs no model.
     *
     * The frames are NV21, NV12, Gray, B8G8R8 or R8G8B8, both of one size. Motion is judged as a
     * speed, by their time stamps; unless the deputy's is the later, they count as 1/30 s apart.
     * When a frame has an `attentArea`, only motion in and around that box counts.
     *
     * Fails with 3 when the master frame has no texture to align by, or when the configuration has
     * no thresholds for `uiZoomRatio`.
     */
    kZARNEstMotion = 0x04000000,

    /**
     * ZARNSegData: a Gray mask of the whole frame at the network's size, 1 for sky and 255
     * elsewhere. Unlike the other masks it is not turned back: it shows the frame turned by
     * `devRotation`.
     */
    kZARNSegSky = 0x05000000,

    /**
     * ZARNSegData: a Gray mask of the whole frame as it lies, at the network's size. The threshold
     * is inverted: 255 where the network's output is below 127, and 0 elsewhere.
     */
    kZARNSegPT = 0x05010000,

    /**
     * ZARNSegData: a Gray map of the whole frame as it lies, at the network's size. The salient
     * object is bright, or dark where "IfRevert" is configured.
     */
    kZARNSegSod = 0x05011000,

    /**
     * ZARNSegPortraitProcParam -> ZARNObjData with one box: the region that was segmented. It holds
     * the people that the ability finds itself and all of `objInfos`, whatever their type.
     * `devRotation` is any multiple of 90.
     *
     * The keys kZARNKeyPortrait... give grey maps of body, skin and hair, and masks that are 255
     * where the map is above 128 and 0 elsewhere. Each covers the whole frame as it lies, in
     * 512 x 512 pixels; the body's have a quarter of the frame's width and height where that is
     * more. The subject is bright, and outside the region all is background. "IfRevert" makes the
     * subject dark, as SegMattingPortrait expects it. The network's output is scaled with the top
     * left corners aligned, so an enlarged one lies up to half of its pixel up and to the left.
     */
    kZARNSegPortrait = 0x05012000,

    /**
     * ZARNSegPortraitLipProcParam -> ZARNObjSegData: Gray masks, 255 for lips and 0 elsewhere, with
     * a soft edge. Entry i has the `id` i, the `kind` 1, a box about the lips of face i, and that
     * box's mask at the network's size. The record's own mask covers the whole frame in 512 x 512
     * pixels (its box stays 0) and holds the entries' masks, later ones on top.
     *
     * A mask is not turned back: within its box, in the whole mask too, it shows the lips turned by
     * `devRotation`. The call fails with 3 at the first face whose lip landmarks are missing, not
     * finite or outside the frame, or whose box is less than a pixel of the whole mask.
     */
    kZARNSegPortraitLip = 0x05013000,

    /**
     * ZARNSegMattingProcParam -> ZARNSegData: a Gray matte of one segment (255) over the whole
     * frame, at the network's size, with `segImgType` as its `segType`. `segImg` covers the frame
     * at any size. Both are used as they lie, whatever `devRotation` says.
     */
    kZARNSegMatting = 0x05100000,

    /**
     * ZARNSegMattingPortraitProcParam -> ZARNObjSegData. Refines SegPortrait's masks into a matte
     * with soft edges, by running a network on a few tiles around the heads.
     *
     * Needs a body and a hair mask: Gray, of any size, over the whole frame, with the subject dark
     * (configure SegPortrait with `IfRevert` 1). Needs at least one object, as DetMod gives them,
     * and takes up to 256 heads and faces; with neither, the one tile is the body mask's box, or
     * else the box around its subject. `devRotation` is any multiple of 90.
     *
     * The record's `mask` is the body mask with the tiles' mattes pasted in, later ones on top.
     * Each of `objMasks` is one tile: its box, and its matte at the network's resolution, which is
     * the finer one to use. All lie as the frame does and show the subject dark.
     *
     * When no tile of 8 x 8 pixels is left, the call succeeds with `isValid` 0 and a mask of zeros.
     */
    kZARNSegMattingPortrait = 0x05110000,

    /**
     * Scene tags, a class map and a depth map from one network. ZARNTagData: per class its index
     * as `type`, its `score`, and `value` 1 when that is above the configured threshold. The frame
     * is used as it lies, whatever `devRotation` says.
     */
    kZARNCbnSPEBase = 0x40000000,

    /**
     * Scene classes and features of the upright frame. ZARNTagData with the general classes,
     * kZARNKeyOpensetSelected with a tag per configured selector, and kZARNKeyOpensetClusters with
     * one per configured cluster, but no more than the booster file has boosters. A tag's `type` is
     * its position, and its `value` 1 when its `score` is above the configured threshold. A cluster
     * without a booster of its name scores 0.
     *
     * kZARNKeyOpensetFeatures has one map of 512 rows and 1 column: the projected features. Behind
     * them in `data` stand the 1024 values that were projected.
     */
    kZARNCbnSPEOpenset = 0x40001000
};

/** The `type` of DetMod's objects, and of a ZARNObjInfo. */
enum ZARNObjType { kZARNObjFace = 0, kZARNObjHead = 1, kZARNObjBody = 2, kZARNObjPet = 3 };

/** The `type` of a face's tags, with the values that each takes; the model gives them meaning. */
enum ZARNFaceTagType {
    kZARNFaceQuality = 0,       /**< 0 or 1 */
    kZARNFaceGender = 1,        /**< 0 or 1 */
    kZARNFaceAge = 2,           /**< 0, 2, 4 or 5 */
    kZARNFaceSkin = 3,          /**< 0 to 5 */
    kZARNFaceRace = 4,          /**< 0 to 2 */
    kZARNFaceStatue = 5,        /**< 0 or 1 */
    kZARNFaceLightPosition = 6, /**< 0 to 4 */
    kZARNFaceLightSource = 7,   /**< 0 or 1 */
    kZARNFaceLightDazzle = 8,   /**< 0 or 1 */
    kZARNFaceLightFlare = 9,    /**< 0 or 1 */
    kZARNFaceLightRatio = 10    /**< 0 to 2 */
};

/** The data keys of the further records that some abilities leave. */
enum ZARNDataKey {
    kZARNKeyFaceMaskBoxes = 0x02300001, /**< DetFacePose: ZARNObjData */

    kZARNKeyPortraitBody = 0x05012001,     /**< SegPortrait: ZARNSegData */
    kZARNKeyPortraitSkin = 0x05012002,     /**< SegPortrait: ZARNSegData */
    kZARNKeyPortraitHair = 0x05012003,     /**< SegPortrait: ZARNSegData */
    kZARNKeyPortraitBodyGray = 0x05012004, /**< SegPortrait: ZARNSegData */
    kZARNKeyPortraitSkinGray = 0x05012005, /**< SegPortrait: ZARNSegData */
    kZARNKeyPortraitHairGray = 0x05012006, /**< SegPortrait: ZARNSegData */

    kZARNKeySceneClassMap = 0x40000010, /**< CbnSPEBase: ZARNSegData, a class index per pixel */
    kZARNKeySceneDepth = 0x40000020,    /**< CbnSPEBase: ZARNDepData, Gray */

    kZARNKeyOpensetSelected = 0x40001001, /**< CbnSPEOpenset: ZARNTagData */
    kZARNKeyOpensetClusters = 0x40001002, /**< CbnSPEOpenset: ZARNTagData */
    kZARNKeyOpensetFeatures = 0x40001010  /**< CbnSPEOpenset: ZARNMapData */
};

/* ---- Requests -------------------------------------------------------------------------------- */
/*
 * Every request has `uiZoomRatio`, the zoom that the user sees (read by DepMono and EstMotion),
 * and `devRotation`, the clockwise turn in degrees that brings the frame upright. Boxes and points
 * are in the pixels of the frame as it lies in memory.
 */

typedef struct ZARNFaceInfo {
    int32_t faceID;
    int32_t l, t, r, b;
    uint8_t reserved0[36];
    int32_t pntNum;
    VPointF* keyPoints; /**< `pntNum` landmarks, as DetFaceOutline gives them */
    uint8_t reserved[24];
} ZARNFaceInfo;

typedef struct ZARNObjInfo {
    int32_t type;
    int32_t l, t, r, b;
} ZARNObjInfo;

enum ZARNMaskType { kZARNMaskBody = 0, kZARNMaskSkin = 1, kZARNMaskHair = 2 };

typedef struct ZARNMaskInfo {
    int32_t type; /**< a ZARNMaskType; others are skipped, and the last entry of a type counts */
    uint32_t reserved0;
    VImageF img;
    int32_t refWidth, refHeight; /**< the size of the frame in which the box is given */
    int32_t l, t, r, b;          /**< of a body mask: where the people are; may be all 0 */
} ZARNMaskInfo;

typedef struct ZARNMotionFrame {
    VImageF srcImg;
    int64_t timestamp; /**< nanoseconds */
    float adrcGain;
    float analogGain;      /**< only dumped */
    int32_t attentArea[4]; /**< left, top, right, bottom of the subject; all 0 for none */
    uint8_t reserved[32];
} ZARNMotionFrame;

typedef struct ZARNCommProcParam {
    VImageF srcImg;
    float uiZoomRatio;
    int32_t devRotation;
    uint8_t reserved[32];
} ZARNCommProcParam;

typedef struct ZARNClsFaceProcParam {
    VImageF srcImg;
    float uiZoomRatio;
    int32_t devRotation;
    uint32_t reserved0;
    int32_t faceNum;
    ZARNFaceInfo* faces;
    uint8_t reserved[32];
} ZARNClsFaceProcParam;

typedef struct ZARNDetFacePoseProcParam {
    VImageF srcImg;
    float uiZoomRatio;
    int32_t devRotation;
    uint32_t reserved0;
    int32_t faceNum;
    VRect* faceBoxes;
    uint8_t reserved[32];
} ZARNDetFacePoseProcParam;

typedef struct ZARNDetFaceOutlineProcParam {
    VImageF srcImg;
    float uiZoomRatio;
    int32_t devRotation;
    uint32_t reserved0;
    int32_t enHairline; /**< 1 asks for the hairline points too */
    int32_t faceNum;
    VRect* faceBoxes;
    uint8_t reserved[32];
} ZARNDetFaceOutlineProcParam;

typedef struct ZARNSegPortraitProcParam {
    VImageF srcImg;
    float uiZoomRatio;
    int32_t devRotation;
    uint32_t reserved0;
    int32_t objNum;
    ZARNObjInfo* objInfos;
    uint8_t reserved[32];
} ZARNSegPortraitProcParam;

typedef struct ZARNSegPortraitLipProcParam {
    VImageF srcImg;
    float uiZoomRatio;
    int32_t devRotation;
    int32_t procType; /**< only dumped */
    int32_t faceNum;
    ZARNFaceInfo* faces;
    uint8_t reserved[32];
} ZARNSegPortraitLipProcParam;

typedef struct ZARNSegMattingProcParam {
    VImageF srcImg;
    VImageF segImg; /**< one byte per pixel, such as the class map of CbnSPEBase */
    float uiZoomRatio;
    int32_t devRotation;
    uint32_t reserved0;
    int32_t segImgType; /**< 1 cuts out the value 1 of `segImg`, any other type the value 126 */
    uint8_t reserved[32];
} ZARNSegMattingProcParam;

typedef struct ZARNSegMattingPortraitProcParam {
    VImageF srcImg;
    float uiZoomRatio;
    int32_t devRotation;
    uint32_t reserved0;
    int32_t maskNum;
    ZARNMaskInfo* masks;
    int32_t objNum;
    ZARNObjInfo* objInfos;
    int32_t extraParam; /**< has no effect */
    uint8_t reserved[36];
} ZARNSegMattingPortraitProcParam;

typedef struct ZARNDepBinoProcParam {
    VImageF masterImg;
    VImageF deputyImg;
    uint8_t reserved0[128];
    float uiZoomRatio;
    int32_t devRotation;
    uint8_t reserved[40];
} ZARNDepBinoProcParam;

typedef struct ZARNEstMotionProcParam {
    ZARNMotionFrame masterFrame; /**< the earlier frame */
    ZARNMotionFrame deputyFrame; /**< the later frame */
    float uiZoomRatio;
    int32_t devRotation;
    uint32_t reserved0;
    int32_t originImgSize[2];
    float prevDeltaEvSafe;
    int32_t seamlessMode;
    uint8_t reserved[36];
} ZARNEstMotionProcParam;

/* ---- Results --------------------------------------------------------------------------------- */
/* Every record and entry has `isValid` 1 once it is filled. Test it before reading the rest. */

typedef struct ZARNTag {
    uint32_t isValid;
    int32_t type;  /**< which class or attribute */
    int32_t value; /**< the decision */
    float score;
    uint8_t reserved[32];
} ZARNTag;

typedef struct ZARNTagData {
    uint32_t isValid;
    int32_t tagNum;
    ZARNTag* tags;
    uint8_t reserved[32];
} ZARNTagData;

typedef struct ZARNObj {
    uint32_t isValid;
    int32_t type; /**< the label */
    int32_t id;
    float score;
    int32_t l, t, r, b;
    uint8_t reserved[32];
} ZARNObj;

typedef struct ZARNObjData {
    uint32_t isValid;
    int32_t objNum;
    ZARNObj* objs;
    uint8_t reserved[32];
} ZARNObjData;

typedef struct ZARNMap {
    uint32_t isValid;
    uint32_t reserved0;
    int32_t rows, cols;
    float* data; /**< rows + cols floats, not rows * cols */
    uint8_t reserved[32];
} ZARNMap;

typedef struct ZARNMapData {
    uint32_t isValid;
    int32_t num;
    ZARNMap* maps;
    uint8_t reserved[32];
} ZARNMapData;

typedef struct ZARNDepData {
    uint32_t isValid;
    uint32_t reserved0;
    uint64_t reserved1;
    VImageF depth;
    uint8_t reserved[32];
} ZARNDepData;

typedef struct ZARNSegData {
    uint32_t isValid;
    uint32_t segType; /**< SegMatting: the request's `segImgType` */
    VImageF mask;
    uint8_t reserved[32];
} ZARNSegData;

typedef struct ZARNObjMask {
    uint32_t isValid;
    uint32_t reserved0;
    int32_t id;
    int32_t kind;
    int32_t l, t, r, b; /**< the part of the frame that `mask` covers */
    VImageF mask;
    uint8_t reserved[32];
} ZARNObjMask;

typedef struct ZARNObjSegData {
    uint32_t isValid;
    uint32_t reserved0;
    int32_t l, t, r, b; /**< the part of the frame that `mask` covers */
    VImageF mask;
    int32_t objNum;
    ZARNObjMask* objMasks;
    uint8_t reserved[32];
} ZARNObjSegData;

typedef struct ZARNFaceTag {
    uint32_t isValid;
    int32_t faceID;
    int32_t tagNum;
    ZARNTag* tags;
    uint8_t reserved[32];
} ZARNFaceTag;

typedef struct ZARNObjTagData {
    uint32_t isValid;
    int32_t faceNum;
    ZARNFaceTag* faces;
    uint8_t reserved[32];
} ZARNObjTagData;

/** The first index of each run of landmarks. Left and right are those of the upright picture. */
enum ZARNLandmark {
    kZARNLandmarkContour = 0,
    kZARNLandmarkLeftEyeBrow = 19,
    kZARNLandmarkRightEyeBrow = 29,
    kZARNLandmarkLeftEye = 39,
    kZARNLandmarkRightEye = 51,
    kZARNLandmarkNose = 63,
    kZARNLandmarkLip = 75,
    kZARNLandmarkExtra = 95,    /**< three more of each eye, one of no part, one of the nose */
    kZARNLandmarkHairline = 103 /**< 24 points, if the request and the configuration ask for them */
};

typedef struct ZARNObjPts {
    uint32_t isValid;
    uint32_t reserved0;
    uint32_t pntNum;
    VPointF* points;
    float* scores; /**< one per point */
    uint32_t partNum;
    float* partScores;
    uint8_t reserved[32];
} ZARNObjPts;

typedef struct ZARNObjPtsData {
    uint32_t isValid;
    int32_t faceNum;
    ZARNObjPts* keyPoints;
    uint8_t reserved[32];
} ZARNObjPtsData;

typedef struct ZARNFacePose {
    uint32_t isValid;
    uint32_t reserved0;
    int32_t roll, yaw, pitch; /**< degrees */
    uint8_t reserved[32];
} ZARNFacePose;

typedef struct ZARNObjPoseData {
    uint32_t isValid;
    int32_t faceNum;
    ZARNFacePose* facePoses;
    uint8_t reserved[32];
} ZARNObjPoseData;

/* ---- Platform, sessions and clients ---------------------------------------------------------- */

typedef struct ZARNSession ZARNSession;
typedef struct ZARNClient ZARNClient;
typedef struct ZARNResult ZARNResult;

typedef struct ZARNPlatformParam {
    const char* confPath; /**< the main XML file; required */
} ZARNPlatformParam;

typedef struct ZARNSessionParam {
    const char* sessionName; /**< required */
    /**
     * Sessions of one type are expected to behave alike. An ability's models leave memory once
     * every open session has made as many calls of it as its type is expected to, and come back
     * with the next call. Types 0 and 0x1000 start by expecting two calls and other types none; a
     * session that made more raises the number for the later sessions of its type. A host that
     * wants its models to stay keeps one idle session of type 0 open.
     */
    uint32_t sessionType;
} ZARNSessionParam;

/** The log level and the dump settings are process-wide: the last client created decides them. */
typedef struct ZARNClientParam {
    const char* username; /**< required */
    /**
     * Where debug dumps go while the property "vendor.olmu.zarn.dump_enable" is not 0. Null leaves
     * the dump settings as they are.
     */
    const char* dumpPath;
    const char* dumpPrefix; /**< null gives "zarn_" and a time stamp */
    uint8_t reserved0[8];
    /**
     * 0 nothing, 1 errors, 2 warnings, 3 information, 4 debug, 5 everything. The property
     * "vendor.olmu.zarn.log_level" wins where it is set.
     */
    int32_t debugLevel;
} ZARNClientParam;

/** What a session remembers of one process call, failed or not. */
typedef struct ZARNRecord {
    const char* user; /**< the client's name */
    uint64_t startNs; /**< CLOCK_MONOTONIC */
    uint32_t costUs;
    uint32_t ability;
    int32_t ret; /**< the call's result code */
    uint32_t dataNum;
    uint32_t* dataKeys; /**< `dataNum` keys, or null */
    void** datas;       /**< the record of each key, or null */
    uint8_t reserved[32];
} ZARNRecord;

/** Reads the configuration and creates the enabled abilities; loads no model. Repeatable. */
ZARN_API int32_t zarnPlatformInit(const ZARNPlatformParam* param);

/** Destroys every open session and every ability. The platform may be initialised again. */
ZARN_API int32_t zarnPlatformDeinit(void);

/** Opens a session; null when the platform is not initialised. */
ZARN_API ZARNSession* zarnSessionCreate(const ZARNSessionParam* param);

/**
 * Lists the session's process calls, oldest first. The array and its `user` texts stay valid until
 * the next zarnSessionGetRecord or zarnClientProcess on the session.
 */
ZARN_API int32_t zarnSessionGetRecord(ZARNSession* session, uint32_t* recordNum,
                                      ZARNRecord** records);

/** Frees the session with its clients and results, and nulls the handle. 0 also if unknown. */
ZARN_API int32_t zarnSessionDestroy(ZARNSession** session);

ZARN_API ZARNClient* zarnClientCreate(ZARNSession* session, const ZARNClientParam* param);

/** Loads an ability's models now, so that its next process call need not. */
ZARN_API int32_t zarnClientPreload(ZARNClient* client, uint32_t ability);

/**
 * Runs an ability. `procParam` points to the whole request record of that ability.
 * Returns null on failure; the code is then in the session's last ZARNRecord.
 */
ZARN_API ZARNResult* zarnClientProcess(ZARNClient* client, uint32_t ability, const void* procParam);

/** The record that a call left under a data key, or null. Valid until its session ends. */
ZARN_API void* zarnClientGetData(ZARNClient* client, ZARNResult* result, uint32_t dataKey);

/** Unloads an ability's models now. Its next process call loads them again. */
ZARN_API int32_t zarnClientUnload(ZARNClient* client, uint32_t ability);

/** Frees the client, but not its results, and nulls the handle. 0 also if not of this session. */
ZARN_API int32_t zarnClientDestroy(ZARNSession* session, ZARNClient** client);

#ifdef __cplusplus
}
#endif

#endif
