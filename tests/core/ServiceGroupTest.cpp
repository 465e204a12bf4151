/*
 * Tests service groups, classes of virtual methods whose own bodies answer callers until another
 * object is installed. Get() leads to the installed object or else to the default one, Install()
 * returns the object it displaces, and ScopedServiceGroup puts the earlier one back at the end of
 * its scope. What is installed is shared by the whole process and lives on a test's stack here, so
 * a test must take it out before it returns.
 */
#include "core/ServiceGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A group as a lower folder declares it: the least behaviour is in its bodies.
class GreetingServices : public ServiceGroup<GreetingServices> {
public:
    static constexpr const char* kGroupName = "GreetingServices";
    static constexpr const char* kProvider = "greeting";

    virtual int32_t CountGreetings() { return 0; }
    virtual bool Greet(const char* name) { return false; }
};

class AnotherServices : public ServiceGroup<AnotherServices> {
public:
    static constexpr const char* kGroupName = "AnotherServices";
    static constexpr const char* kProvider = "another";

    virtual int32_t Answer() { return -1; }
};

// What the folder above installs.
struct Greeter final : GreetingServices {
    std::vector<std::string> mGreeted;
    int32_t CountGreetings() override { return int32_t(mGreeted.size()); }
    bool Greet(const char* name) override {
        mGreeted.push_back(name);
        return true;
    }
};

struct Answerer final : AnotherServices {
    int32_t Answer() override { return 42; }
};

TEST(ServiceGroupTest, CallersGetTheLeastBehaviourUntilAProviderIsInstalled) {
    // Starts from a known state, whatever ran earlier in the same process.
    UninstallAllServiceGroups();
    EXPECT_FALSE(GreetingServices::IsInstalled());
    EXPECT_FALSE(GreetingServices::Get().Greet("nobody"));
    EXPECT_EQ(GreetingServices::Get().CountGreetings(), 0);

    Greeter greeter;
    EXPECT_EQ(GreetingServices::Install(&greeter), nullptr) << "nothing was installed before";
    EXPECT_TRUE(GreetingServices::IsInstalled());
    EXPECT_TRUE(GreetingServices::Get().Greet("crate"));
    EXPECT_EQ(GreetingServices::Get().CountGreetings(), 1);

    // Installing null takes the provider out and hands back the one displaced.
    EXPECT_EQ(GreetingServices::Install(nullptr), &greeter);
    EXPECT_FALSE(GreetingServices::IsInstalled());
    EXPECT_EQ(GreetingServices::Get().CountGreetings(), 0);
}

TEST(ServiceGroupTest, ScopedReplacementPutsThePreviousProviderBack) {
    Greeter installed;
    GreetingServices::Install(&installed);
    {
        Greeter recorder;
        // Declared after recorder and so destroyed before it: the previous provider is back before
        // recorder goes away.
        ScopedServiceGroup<GreetingServices> scope(recorder);
        GreetingServices::Get().Greet("lamp");
        EXPECT_EQ(recorder.mGreeted, std::vector<std::string>{"lamp"});
    }
    GreetingServices::Get().Greet("door");
    // "lamp" is absent because it went to the recorder alone.
    EXPECT_EQ(installed.mGreeted, std::vector<std::string>{"door"});
    GreetingServices::Install(nullptr);
}

TEST(ServiceGroupTest, RegistryListsGroupsByNameWithTheirProvidersAndState) {
    Answerer answerer;
    AnotherServices::Install(&answerer);
    // Set explicitly, so that the registry has one installed and one uninstalled group to report.
    GreetingServices::Install(nullptr);
    std::vector<std::string> names;
    for (int32_t i = 0; i < GetServiceGroupCount(); ++i) {
        const ServiceGroupRecord* group = GetServiceGroup(i);
        ASSERT_NE(group, nullptr);
        names.push_back(group->mpGroupName);
        // Groups are picked out by name, so others registered in the same program don't disturb
        // the test.
        if (std::strcmp(group->mpGroupName, "AnotherServices") == 0) {
            EXPECT_STREQ(group->mpProvider, "another");
            EXPECT_TRUE(group->mpIsInstalled());
        }
        if (std::strcmp(group->mpGroupName, "GreetingServices") == 0) {
            EXPECT_FALSE(group->mpIsInstalled());
        }
    }
    // An index equal to the count gives null, which is one past the last group.
    EXPECT_EQ(GetServiceGroup(GetServiceGroupCount()), nullptr);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "GreetingServices"), names.end());

    UninstallAllServiceGroups();
    EXPECT_EQ(AnotherServices::Get().Answer(), -1);
}

} // namespace
