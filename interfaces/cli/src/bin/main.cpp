#include <cstdio>

int main() {
    std::puts("zovane " ZOVANE_VERSION);
    return 0;
}
