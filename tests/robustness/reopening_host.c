/* Opens the library, uses it and closes it, three times; once without ending the platform. */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "zarn/zarn.h"

/* Loads the library at run time from the path in its only argument and checks that dlclose really
   removes it from memory. In each round `main` calls `use` between dlopen and dlclose. CALL looks
   a function up by name and otherwise mentions it only inside `__typeof__`, which is not
   evaluated, so the program needs no link to the library. */
#define CALL(function) ((__typeof__(&function))dlsym(library, #function))

static int use(void* library, int deinit) {
    static uint8_t pixels[64][64][3];
    const ZARNPlatformParam platform = {.confPath = ZARN_SAMPLE_CONFIG};
    const ZARNSessionParam session = {.sessionName = "camera"};
    const ZARNClientParam user = {.username = "preview", .debugLevel = 3};
    const ZARNCommProcParam request = {
        .srcImg = {0, kVIFormatR8G8B8, 64, 64, {pixels}, {sizeof pixels[0]}}};

    CALL(zarnPlatformInit)(&platform);
    ZARNClient* client = CALL(zarnClientCreate)(CALL(zarnSessionCreate)(&session), &user);
    /* One configured model, and some that are compiled in. */
    const int worked = CALL(zarnClientProcess)(client, kZARNCbnSPEBase, &request) &&
                       CALL(zarnClientProcess)(client, kZARNDetMod, &request);
    return worked && (!deinit || CALL(zarnPlatformDeinit)() == HBXResultSuccess);
}

int main(int argc, char** argv) {
    for (int round = 0; round < 3; ++round) {
        void* library = argc == 2 ? dlopen(argv[1], RTLD_NOW) : NULL;
        if (!library || !use(library, round != 1) || dlclose(library) != 0) {
            fprintf(stderr, "round %d failed\n", round);
            return EXIT_FAILURE;
        }
        /* RTLD_NOLOAD loads nothing and gives a handle only when the library is still resident, so
           null is the good answer here. */
        if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) {
            fprintf(stderr, "the library stayed in memory after round %d\n", round);
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
