// A shared library making one automation object, as the suite's objects do.
#include "platform/Dispatch.h"

#include <cstring>

namespace {

class Greeter : public zentar::AutoObject {
public:
    Greeter()
    {
        Member("Hello", [](zentar::VariantArgs& args) {
            return zentar::Variant("hello " + zentar::VarToStr(args.empty() ? zentar::Variant() : args[0]));
        });
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) zentar::Dispatch* MakeTestObject(const char* progId)
{
    return std::strcmp(progId, "Test.Greeter") == 0 ? new Greeter() : nullptr;
}
