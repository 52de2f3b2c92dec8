// A shared object that only carries resources: the registration tests give it the resources whose
// absence or form they test (see tests/CMakeLists.txt).
extern "C" int RfcResourceFixture() {
    return 0;
}
