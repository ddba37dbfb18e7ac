// The camera settings: the machine's branch merged into the user's at load,
// the last port stored, and the model-key lookups, on hive files the tests
// write and read as text.
#include "attachedLibrary.h"
#include "settings/cameraRegistry.h"
#include "status/exceptions.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace camera_testing {
namespace {

// Each hive is one text file, named after the hive, in the registry folder of the test's state
// folder.
std::string hiveFile(const testing_support::TempDir &state, const char *hive) {
    return state.file(std::string("registry/") + hive);
}

// Replaces the whole hive. Binary mode keeps the line ends as written, since the tests compare
// these files byte for byte.
void writeHive(const testing_support::TempDir &state, const char *hive, const std::string &text) {
    std::filesystem::create_directories(state.file("registry"));
    std::ofstream(hiveFile(state, hive), std::ios::binary) << text;
}

// A missing hive reads as an empty string, so a test that cares about the difference must check
// that the file exists.
std::string readHive(const testing_support::TempDir &state, const char *hive) {
    std::ifstream in(hiveFile(state, hive), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A value line at the end of the section's lines.
std::string withValue(std::string text, const std::string &section, const std::string &line) {
    // The closing bracket and newline are part of the search, so KVL2STI does not match the header
    // of KVL2STI\SERIAL.
    const size_t header = text.find("[" + section + "]\n");
    EXPECT_NE(header, std::string::npos) << section;
    // The section ends where the next header starts. In "[A]\n[B]\n" the break before [B] is found
    // at 3, so a line for A goes in at 4. The last section has no header after it and takes the
    // line at the end of the text, which must therefore end in a newline.
    size_t end = text.find("\n[", header + 1);
    end = end == std::string::npos ? text.size() : end + 1;
    return text.insert(end, line + "\n");
}

// Writes bytes as the hive's hex values show them, in lower case with commas between: 0x01, 0x0A
// gives "01,0a".
std::string hexOf(const void *data, size_t size) {
    std::string text;
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; ++i) {
        // Room for a comma, two digits and the terminator.
        char digits[4];
        std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : ",%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Other constants below are built from this one as the program starts, so it must stay above them.
const std::string kBranchRoots = "[Software]\n"
                                 "[Software\\Tavex]\n"
                                 "[Software\\Tavex\\Kivra]\n"
                                 "[Software\\Tavex\\Kivra\\KVLL]\n";

// The machine's branch: two models, the port keys, a value too long to copy
// between two that are copied, and a branch of another vendor.
std::string machineHive() {
    // The value after this one must still be copied, which shows that a value that is too long is
    // skipped without ending the copy of its key.
    const std::string big(300, 'x');
    return kBranchRoots +
           "[Software\\Tavex\\Kivra\\KVLL\\ModelA]\n"
           "\"modelID\"=dword:00000011\n"
           "\"modelName\"=\"Model A\"\n"
           "\"cameraDetectID\"=\"KivraA_Launch\"\n"
           "[Software\\Tavex\\Kivra\\KVLL\\ModelB]\n"
           "\"modelID\"=dword:00000012\n"
           "\"tooLong\"=\"" +
           big +
           "\"\n"
           "\"modelName\"=\"Model \\\"B\\\"\"\n"
           "[Software\\Tavex\\Kivra\\KVL2STI]\n"
           "\"lastModel\"=dword:00000003\n"
           "[Software\\Tavex\\Kivra\\KVL2STI\\SERIAL]\n"
           "[Software\\Other]\n"
           "\"x\"=dword:00000001\n";
}

// ModelB as the merge leaves it: tooLong is gone, and the escaped quotes in the name survive being
// read and written again.
const std::string kCopiedModelB = "[Software\\Tavex\\Kivra\\KVLL\\ModelB]\n"
                                  "\"modelID\"=dword:00000012\n"
                                  "\"modelName\"=\"Model \\\"B\\\"\"\n";
// SERIAL holds no values but is copied all the same, so empty keys are part of the merge.
const std::string kCopiedPorts = "[Software\\Tavex\\Kivra\\KVL2STI]\n"
                                 "\"lastModel\"=dword:00000003\n"
                                 "[Software\\Tavex\\Kivra\\KVL2STI\\SERIAL]\n";

// The user's hive before and after a load. The text is compared whole, so the order of sections
// and values counts as well.
struct MergeCase {
    const char *name;
    std::string userBefore; // empty: no user hive
    std::string userAfter;
};

// Fixture that runs the library's load again over hives the test chooses, since the merge under
// test happens at attach.
class RegistryTest : public AttachedLibraryTest {
protected:
    // Loads the library again, as a new process would, over these hives.
    void attachOver(const std::string &machine, const std::string &user) {
        // Detaching comes first, so that the attach below is a fresh load that sees the new hives.
        kv::camera::processDetach();
        // An empty text leaves that hive's file as it stands, which is how the merge test loads a
        // second time over the first result.
        if (!machine.empty()) writeHive(stateFolder, "HKLM", machine);
        if (!user.empty()) writeHive(stateFolder, "HKCU", user);
        kv::camera::processAttach();
    }
};

TEST_F(RegistryTest, AttachMergesTheMachineBranchWithoutOverwritingTheUser) {
    // MODELNAME differs from the machine's modelName in case only. It counts as the same value, so
    // "My camera" stays and no second name is added.
    const std::string userModelA = kBranchRoots + "[Software\\Tavex\\Kivra\\KVLL\\ModelA]\n"
                                                  "\"MODELNAME\"=\"My camera\"\n"
                                                  "\"userValue\"=hex:01,02\n";
    // In the last case ModelA is denied to the user, yet ModelB and the port keys are still
    // copied: one closed key does not stop the merge.
    const MergeCase cases[] = {
        {"no user branch: the whole branch is copied", "",
         kBranchRoots +
             "[Software\\Tavex\\Kivra\\KVLL\\ModelA]\n"
             "\"modelID\"=dword:00000011\n"
             "\"modelName\"=\"Model A\"\n"
             "\"cameraDetectID\"=\"KivraA_Launch\"\n" +
             kCopiedModelB + kCopiedPorts},
        {"a user model key gains only the values it lacks", userModelA,
         userModelA +
             "\"modelID\"=dword:00000011\n"
             "\"cameraDetectID\"=\"KivraA_Launch\"\n" +
             kCopiedModelB + kCopiedPorts},
        {"a user key that cannot be opened is passed over",
         kBranchRoots + "[Software\\Tavex\\Kivra\\KVLL\\ModelA]\n!denied\n",
         kBranchRoots + "[Software\\Tavex\\Kivra\\KVLL\\ModelA]\n!denied\n" + kCopiedModelB +
             kCopiedPorts},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The hives of the previous case must go, or the first merge would find a user branch that
        // is already filled.
        std::filesystem::remove_all(stateFolder.file("registry"));
        attachOver(machineHive(), c.userBefore);
        EXPECT_EQ(readHive(stateFolder, "HKCU"), c.userAfter);
        // A second load finds nothing more to copy.
        attachOver("", "");
        EXPECT_EQ(readHive(stateFolder, "HKCU"), c.userAfter);
    }
}

TEST_F(RegistryTest, WithoutTheMachineBranchTheUserHiveIsLeftAlone) {
    // The machine hive exists but lacks the branch, so the load must not even create a user hive.
    attachOver("[Software]\n[Software\\Other]\n", "");
    EXPECT_FALSE(std::filesystem::exists(hiveFile(stateFolder, "HKCU")));
    EXPECT_FALSE(kv::camera::mergeRegistryBranch(kv::camera::kSettingsBranch));
}

// The user's branch as the port stores find it: a model key without an id
// before the one with id 0x11, and port keys for serial and USB only.
const std::string kUserPorts = kBranchRoots + "[Software\\Tavex\\Kivra\\KVLL\\NoId]\n"
                                              "\"modelName\"=\"No id\"\n"
                                              "[Software\\Tavex\\Kivra\\KVLL\\ModelA]\n"
                                              "\"modelID\"=dword:00000011\n"
                                              "[Software\\Tavex\\Kivra\\KVL2STI]\n"
                                              "[Software\\Tavex\\Kivra\\KVL2STI\\SERIAL]\n"
                                              "[Software\\Tavex\\Kivra\\KVL2STI\\USB]\n";

// With model id 0 the record goes to the key of its port kind, and lastPort or defaultPort also
// stores the kind as lastModel or defaultModel beside those keys. Any other id sends the record to
// that model's key and stores no kind. A key that is not there is not created.
TEST_F(RegistryTest, SaveLastPortWritesWhereThePortKindAndModelSay) {
    // In the added lines a % stands for the record's bytes, which are known only once the loop has
    // built the record.
    struct Case {
        const char *name;
        uint16_t portKind;
        const char *valueName;
        uint32_t modelId;
        // (section, line) pairs added to the user's branch, in order.
        std::vector<std::pair<const char *, const char *>> added;
    };
    const char *ports = "Software\\Tavex\\Kivra\\KVL2STI";
    const Case cases[] = {
        {"serial last port",
         KVPORT_SERIAL,
         "lastPort",
         0,
         {{"Software\\Tavex\\Kivra\\KVL2STI\\SERIAL", "\"lastPort\"=%"},
          {ports, "\"lastModel\"=dword:00000001"}}},
        {"USB default port",
         KVPORT_USB,
         "defaultPort",
         0,
         {{"Software\\Tavex\\Kivra\\KVL2STI\\USB", "\"defaultPort\"=%"},
          {ports, "\"defaultModel\"=dword:00000003"}}},
        {"kind 5 keeps no record but its kind",
         KVPORT_STI,
         "lastPort",
         0,
         {{ports, "\"lastModel\"=dword:00000005"}}},
        {"another value name sets no kind",
         KVPORT_SERIAL,
         "spare",
         0,
         {{"Software\\Tavex\\Kivra\\KVL2STI\\SERIAL", "\"spare\"=%"}}},
        {"the model key of the id",
         KVPORT_SERIAL,
         "lastPort",
         0x11,
         {{"Software\\Tavex\\Kivra\\KVLL\\ModelA", "\"lastPort\"=%"}}},
        {"a missing port key writes nothing", KVPORT_IEEE1394, "lastPort", 0, {}},
        {"an unknown model writes nothing", KVPORT_SERIAL, "lastPort", 0x99, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same hive, so values stored by one do not show up in the next.
        writeHive(stateFolder, "HKCU", kUserPorts);
        CameraPortRecord port = serialPort("COM3");
        // The kind is set before the store, and the expected bytes are taken from this same
        // record, so they include it.
        port.portKind = c.portKind;
        kv::camera::saveLastPort(port, c.valueName, c.modelId);
        std::string expected = kUserPorts;
        for (const auto &[section, line] : c.added) {
            // The line is copied so that its % can be replaced; lines holding a plain dword have
            // none and are added as they are.
            std::string text = line;
            if (const size_t at = text.find('%'); at != std::string::npos)
                text.replace(at, 1, "hex:" + hexOf(&port, sizeof port));
            expected = withValue(expected, section, text);
        }
        // Comparing the whole hive also shows that nothing was written anywhere else.
        EXPECT_EQ(readHive(stateFolder, "HKCU"), expected);
    }
}

// This hive has the model branch but no KVL2STI key, and the store must not create one.
TEST_F(RegistryTest, WithoutThePortBranchNothingIsStored) {
    writeHive(stateFolder, "HKCU", kBranchRoots);
    kv::camera::saveLastPort(serialPort(), "lastPort", 0);
    EXPECT_EQ(readHive(stateFolder, "HKCU"), kBranchRoots);
}

// The store also happens through the exported open, with the same result as the first case above:
// the record under SERIAL and kind 1 as lastModel.
TEST_F(RegistryTest, ASerialOpenStoresItsPortAsTheLastOne) {
    writeHive(stateFolder, "HKCU", kUserPorts);
    CameraPortRecord port = serialPort("COM7");
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), 0u);
    EXPECT_EQ(readHive(stateFolder, "HKCU"),
              withValue(withValue(kUserPorts, "Software\\Tavex\\Kivra\\KVL2STI\\SERIAL",
                                  "\"lastPort\"=hex:" + hexOf(&port, sizeof port)),
                        "Software\\Tavex\\Kivra\\KVL2STI", "\"lastModel\"=dword:00000001"));
}

// The key holding both values comes last, behind one that cannot be opened and one without an id,
// so both lookups must go on past keys they cannot use.
TEST_F(RegistryTest, ModelLookupsPassOverKeysWithoutTheirValues) {
    writeHive(stateFolder, "HKCU",
              kBranchRoots + "[Software\\Tavex\\Kivra\\KVLL\\Hidden]\n!denied\n"
                             "[Software\\Tavex\\Kivra\\KVLL\\NoId]\n"
                             "\"cameraDetectID\"=\"launch_a\"\n"
                             "[Software\\Tavex\\Kivra\\KVLL\\A_model_key_with_a_long_name]\n"
                             "\"modelID\"=dword:00000011\n"
                             "\"cameraDetectID\"=\"LAUNCH_A\"\n");
    char name[32] = {};
    // The size counts the terminator, so 8 leaves seven characters of the long key name.
    kv::camera::findModelKeyById(0x11, name, 8);
    EXPECT_STREQ(name, "A_model");

    uint32_t modelId = 0;
    // NoId matches this text first but has no modelID, so the search must move on to the next
    // match. Case is ignored.
    EXPECT_TRUE(kv::camera::findModelIdByDetectId("Launch_A", &modelId));
    EXPECT_EQ(modelId, 0x11u);
    // An unknown detect id is an ordinary result and returns false, while an unknown model id
    // below throws.
    EXPECT_FALSE(kv::camera::findModelIdByDetectId("other", &modelId));

    // The exception is caught by hand because its code matters here, not just its type.
    try {
        kv::camera::findModelKeyById(0x12, name, sizeof name);
        ADD_FAILURE() << "no key holds the id";
    } catch (const kv::camera::kvCDeviceException &e) {
        EXPECT_EQ(e.code, result::kSetupNotInstalled);
    }
}

// When the branch itself is missing both lookups throw, including the one that returns false for a
// text it does not find.
TEST_F(RegistryTest, WithoutTheModelBranchTheLookupsThrow) {
    writeHive(stateFolder, "HKCU", "[Software]\n");
    char name[32];
    uint32_t modelId = 0;
    EXPECT_THROW(kv::camera::findModelKeyById(1, name, sizeof name),
                 kv::camera::kvCDeviceException);
    EXPECT_THROW((void)kv::camera::findModelIdByDetectId("x", &modelId),
                 kv::camera::kvCDeviceException);
}

} // namespace
} // namespace camera_testing
