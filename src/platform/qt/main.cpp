#include <cstdio>

int main() {
    std::puts("tormello: front end not built yet");
    return 1;
}
