/* A host in C99 that goes through every exported function. With an argument it exits halfway. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zarn/zarn.h"

#define EXPECT(condition)                                           \
    do {                                                            \
        if (!(condition)) {                                         \
            fprintf(stderr, "line %d: %s\n", __LINE__, #condition); \
            exit(EXIT_FAILURE);                                     \
        }                                                           \
    } while (0)

enum { kWidth = 64, kHeight = 48, kSkyClass = 1 };

static ZARNCommProcParam skyBlueRequest(void) {
    static uint8_t pixels[kHeight][kWidth][3];
    const uint8_t blue[3] = {100, 160, 250};
    for (int i = 0; i < kHeight * kWidth; ++i) {
        memcpy(pixels[i / kWidth][i % kWidth], blue, sizeof blue);
    }
    const ZARNCommProcParam request = {.srcImg = {.format = kVIFormatR8G8B8,
                                                  .width = kWidth,
                                                  .height = kHeight,
                                                  .data = {pixels},
                                                  .stride = {sizeof pixels[0]}}};
    return request;
}

int main(int argc, char** argv) {
    const ZARNPlatformParam platform = {.confPath = ZARN_SAMPLE_CONFIG};
    const ZARNSessionParam sessionParam = {.sessionName = "camera"};
    const ZARNClientParam clientParam = {.username = "preview", .debugLevel = 5};
    const ZARNCommProcParam request = skyBlueRequest();

    EXPECT(zarnSessionCreate(&sessionParam) == NULL);
    EXPECT(zarnPlatformInit(&platform) == HBXResultSuccess);
    ZARNSession* session = zarnSessionCreate(&sessionParam);
    ZARNClient* client = zarnClientCreate(session, &clientParam);
    EXPECT(zarnClientPreload(client, kZARNCbnSPEBase) == HBXResultSuccess);
    ZARNResult* result = zarnClientProcess(client, kZARNCbnSPEBase, &request);
    EXPECT(result != NULL);
    if (argc > 1) {
        return strcmp(argv[1], "--no-deinit");
    }
    EXPECT(zarnClientProcess(client, 0x12345678, &request) == NULL);
    EXPECT(zarnClientUnload(client, kZARNCbnSPEBase) == HBXResultSuccess);

    /* Results outlive later calls and the models. */
    const ZARNTagData* tags = zarnClientGetData(client, result, kZARNCbnSPEBase);
    const ZARNSegData* classes = zarnClientGetData(client, result, kZARNKeySceneClassMap);
    EXPECT(tags->isValid && tags->tags[0].value == 1 && tags->tags[1].value == 0);
    EXPECT(*(const uint8_t*)classes->mask.data[0] == kSkyClass);

    uint32_t recordNum = 0;
    ZARNRecord* records = NULL;
    EXPECT(zarnSessionGetRecord(session, &recordNum, &records) == HBXResultSuccess);
    EXPECT(recordNum == 2 && records[0].dataNum == 3 && records[1].ret == HBXResultFailed);
    EXPECT(strcmp(records[0].user, "preview") == 0);

    EXPECT(zarnClientDestroy(session, &client) == HBXResultSuccess && client == NULL);
    EXPECT(zarnSessionDestroy(&session) == HBXResultSuccess && session == NULL);
    EXPECT(zarnPlatformDeinit() == HBXResultSuccess);
    return EXIT_SUCCESS;
}
