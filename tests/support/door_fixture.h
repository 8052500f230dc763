// A test fixture that runs the runtime against fakes: the shared session
// harness (runtime state reset, fresh fakes and screen model installed) and
// a temporary board directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "fakes.h"
#include "platform/screen.h"
#include "runtime_access.h"

class door_fixture : public ::testing::Test, protected fake::session {
protected:
    void SetUp() override;
    void TearDown() override;

    // Run code that may end the process; the exit code, or nothing if it returned.
    std::optional<int> run(const std::function<void()>& body);

    // Start a session without drop files: local unless `baud` is given, with
    // 60 minutes unless the test set another time before (0 counts as unset).
    void start_session(uint32_t baud = 0, int8_t port = 0);

    // Files in the board directory (dir()), by plain Linux name.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }
    void write_file(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> read_file(const std::string& name) const;

    // Rows of the screen model as text (characters) and attribute bytes.
    std::string row(int r) const { return screen.row_text(r); }

private:
    std::string dir_;
};
