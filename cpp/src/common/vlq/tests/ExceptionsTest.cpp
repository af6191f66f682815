/*
 * Checks the exception types' texts: the message, the place it was thrown from and the errno
 * current at construction. These are laid out as a long text and a short one, with each field cut
 * to 254 characters. setMessage rewrites both texts and keeps the place and the errno.
 * FileOpenFailure builds its message from a path, and ActivationFailure supplies one when given
 * null. VLQ_SOURCE_FILE gives a file's path within the tree.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Exceptions.h"

using namespace VLQ;

TEST(Exceptions, LongAndShortTextsHaveTheirExactLayout)
{
    // errno is reset first because the constructor copies it into both texts as the error code.
    errno = 0;
    const LogicError e("src/F.cpp", 52, "Random::random", "Failed to acquire lock mx_");
    EXPECT_STREQ(e.getLongText(),
                 "Failed to acquire lock mx_\n\t(method : Random::random;\n\t file   : src/F.cpp;\n"
                 "\t line   : 52;\n\t error  : 0)");
    EXPECT_STREQ(e.getShortText(),
                 "src/F.cpp (52) : Error in Random::random : [Failed to acquire lock mx_] (System error code 0)\n");
    // For LogicError, what() is the bare message; for RuntimeException it is the whole long text.
    EXPECT_STREQ(e.what(), "Failed to acquire lock mx_");

    const RuntimeException r("src/F.cpp", 52, "Random::random", "Failed to acquire lock mx_");
    EXPECT_STREQ(r.what(), e.getLongText());
}

TEST(Exceptions, ErrnoIsTakenAtConstruction)
{
    errno = 13;
    const RuntimeException e("f", 1, "A::b", "m");
    errno = 0;
    EXPECT_EQ(e.getErrno(), 13);
    // The long text ends with the errno followed by ")", so with 13 the last three characters are
    // "13)".
    EXPECT_TRUE(std::string(e.getLongText()).rfind("13)") == std::string(e.getLongText()).size() - 3);
    EXPECT_NE(std::string(e.getShortText()).find("(System error code 13)\n"), std::string::npos);
}

TEST(Exceptions, FieldsAreCutTo254Characters)
{
    // Cutting works on each field separately: a 300-character message keeps its first 254, a
    // 254-character method is kept whole, and a 255-character one loses its last character.
    const std::string long300(300, 'm');
    const std::string method254(254, 'a');
    const std::string method255(255, 'b');
    const RuntimeException e("f", 1, method254.c_str(), long300.c_str());
    EXPECT_EQ(std::string(e.getMessage()), long300.substr(0, 254));
    EXPECT_EQ(std::string(e.getMethod()), method254);
    EXPECT_EQ(std::string(e.what()).substr(0, 255), long300.substr(0, 254) + "\n");

    const AbortApp a("f", 1, method255.c_str(), "Parameter error");
    EXPECT_EQ(std::string(a.getMethod()), method255.substr(0, 254));
}

TEST(Exceptions, FileOpenFailureNamesThePath)
{
    errno = 2;
    // The message is the path followed by ": failed to open", and the path stays readable on its
    // own through getPath.
    const FileOpenFailure e("cpp/src/common/vlq/IoUtil", 843, "IoUtil::checkDir", "/tmp/x");
    EXPECT_STREQ(e.getMessage(), "/tmp/x: failed to open");
    EXPECT_EQ(e.getPath(), "/tmp/x");
    EXPECT_EQ(e.getErrno(), 2);
    EXPECT_EQ(std::string(e.what()).rfind("/tmp/x: failed to open\n", 0), 0u);
    EXPECT_EQ(e.getLine(), 843u);
    EXPECT_STREQ(e.getFile(), "cpp/src/common/vlq/IoUtil");
}

TEST(Exceptions, SetMessageKeepsThePlaceAndRewritesBothTexts)
{
    // errno is 5 at construction and 0 at setMessage, so the reported 5 shows that setMessage
    // keeps the value taken first.
    errno = 5;
    RuntimeException e("f.cpp", 9, "A::b", "first");
    errno = 0;
    e.setMessage("second");
    EXPECT_STREQ(e.getFile(), "f.cpp");
    EXPECT_EQ(e.getLine(), 9u);
    EXPECT_STREQ(e.getMethod(), "A::b");
    EXPECT_EQ(e.getErrno(), 5);
    EXPECT_EQ(std::string(e.what()).rfind("second\n", 0), 0u);
    EXPECT_NE(std::string(e.getShortText()).find("[second]"), std::string::npos);
}

TEST(Exceptions, ActivationFailureAndCatchingByBase)
{
    try {
        // Given a null message, ActivationFailure still carries a fixed text naming Task, and it
        // can be caught as a RuntimeException.
        throw ActivationFailure("f", 3, "Task::activate", nullptr);
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.getMessage(), "Failed to activate Task thread");
        EXPECT_NE(std::string(e.what()).find("(method : Task::activate;"), std::string::npos);
    }
}

TEST(Exceptions, SourceFileMacroNamesThePathWithinTheTree)
{
    // The macro gives this file's path from the top of the tree.
    EXPECT_STREQ(VLQ_SOURCE_FILE, "cpp/src/common/vlq/tests/ExceptionsTest.cpp");
}
