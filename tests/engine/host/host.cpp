// engine_host <plugin> <model>: uses the plugin, unloads it, uses it again and exits with it
// loaded.

#include <dlfcn.h>

int main(int argc, char** argv) {
    for (int round = 0; round < 2; ++round) {
        void* plugin = argc == 3 ? dlopen(argv[1], RTLD_NOW) : nullptr;
        if (!plugin) {
            return 1;
        }
        reinterpret_cast<void (*)(const char*)>(dlsym(plugin, "holdNetworks"))(argv[2]);
        if (round == 0) {
            dlclose(plugin);
        }
    }
    return 0;
}
