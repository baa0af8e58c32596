#include "qel/xml_reader.h"

#include <sys/stat.h>

#include <cfloat>

#include <gmock/gmock.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zarn {
namespace {

using qel::XmlNode;
using qel::XmlReader;
using testing::HasSubstr;

class XmlReaderTest : public testing::Test {
protected:
    const XmlNode* load(std::string_view xml) {
        return mReader.load(mDir.write("a.xml", xml).c_str());
    }

    test::TempDir mDir;
    test::LogCapture mLog;
    XmlReader mReader;
};

TEST_F(XmlReaderTest, FindsElementsAndTheirTexts) {
    const XmlNode* root = load(R"(<?xml version="1.0"?><!-- head --><r>
        <a v="x &amp; y"/><b>
            1<!-- row --> <!-- row -->2 <![CDATA[<3>]]>
        </b><a v=""/><blank> </blank></r>)");
    const XmlNode* first = XmlReader::getNode(root, "a");
    const XmlNode* second = XmlReader::getNextSiblingNode(first, "a");
    EXPECT_STREQ(XmlReader::getStringAttribute(first, "v", "none"), "x & y");
    EXPECT_STREQ(XmlReader::getStringAttribute(second, "v", "none"), "");
    EXPECT_EQ(XmlReader::getNextSiblingNode(second, "a"), nullptr);
    EXPECT_STREQ(XmlReader::getStringSubData(root, "b", "none"), "1 2 <3>");
    for (const char* name : {"a", "blank", "absent"}) {
        EXPECT_STREQ(XmlReader::getStringSubData(root, name, "none"), "none") << name;
    }
    EXPECT_EQ(XmlReader::getIntAttribute(nullptr, "v", 7), 7);
}

TEST_F(XmlReaderTest, EveryTextGivesADefinedNumber) {
    const struct {
        std::string text;
        int32_t integer;
        float real;
    } cases[] = {
        {" +12 ", 12, 12.0f},
        {"010", 10, 10.0f},
        {"-1.5e1px", -1, -15.0f},
        {"4294967297", INT32_MAX, 4294967297.0f},
        {"-" + std::string(400, '9'), INT32_MIN, -FLT_MAX},
        {"1e-999", 1, 0.0f},
        {"inf", 7, FLT_MAX},
        {"nan", 7, 7.0f},
        {"many", 7, 7.0f},
        {"", 7, 7.0f},
    };
    for (const auto& [text, integer, real] : cases) {
        SCOPED_TRACE(text);
        const XmlNode* root = load("<r v='" + text + "'><v>" + text + "</v></r>");
        EXPECT_EQ(XmlReader::getIntAttribute(root, "v", 7), integer);
        EXPECT_EQ(XmlReader::getIntSubData(root, "v", 7), integer);
        EXPECT_EQ(XmlReader::getFloatAttribute(root, "v", 7), real);
        EXPECT_EQ(XmlReader::getFloatSubData(root, "v", 7), real);
    }
}

TEST_F(XmlReaderTest, MalformedXmlGivesNoRoot) {
    for (const char* xml : {"", "text", "<r>", "<r a=1/>", "<r/><r/>", "<r><!-- </r>"}) {
        EXPECT_EQ(load(xml), nullptr) << xml;
    }
    EXPECT_EQ(load("<r>\n<a>\n</b></r>"), nullptr);
    EXPECT_THAT(mLog.take(), HasSubstr("a.xml: line 3: "));
    EXPECT_NE(load("<r/>"), nullptr);
}

TEST_F(XmlReaderTest, RefusesWhatIsNoSmallRegularFile) {
    ASSERT_EQ(mkfifo(mDir.path("fifo").c_str(), 0600), 0);
    std::filesystem::resize_file(mDir.write("huge", "<r/>"), 17 << 20);
    for (const std::string& path : {mDir.path("absent"), mDir.path(), mDir.path("fifo"),
                                    mDir.path("huge"), std::string("/dev/zero")}) {
        EXPECT_EQ(mReader.load(path.c_str()), nullptr);
        EXPECT_THAT(mLog.take(), HasSubstr(path));
    }
}

TEST_F(XmlReaderTest, ReadsNoExternalEntity) {
    const std::string other = mDir.write("other", "content");
    const XmlNode* root =
        load("<!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + other + "'>]><r><v>&e;</v></r>");
    EXPECT_STREQ(XmlReader::getStringSubData(root, "v", ""), "&e;");
}

TEST_F(XmlReaderTest, DeepNestingLeavesTheStackAlone) {
    std::string open;
    std::string close;
    for (int i = 0; i < 200000; ++i) {
        open += "<a>";
        close += "</a>";
    }
    EXPECT_NE(load(open + close), nullptr);
}

}  // namespace
}  // namespace zarn
