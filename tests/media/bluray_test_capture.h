// Captures for the Blu-ray tests: the media library's log lines (with the class of the
// context they were logged with) and what the process writes to standard output.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libbluray/log_control.h>
}

struct LoggedLine {
    int level;
    std::string class_name; // empty for a line logged without a context
    std::string text;
};

// Replaces the media library's log callback while it lives; lines are kept whole, as logged.
class LogCapture
{
  public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines_ref() = {};
        av_log_set_callback(&LogCapture::callback);
    }
    ~LogCapture()
    {
        av_log_set_callback(av_log_default_callback);
    }

    std::vector<LoggedLine> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines_ref();
    }
    // 1 when a line with exactly this text was logged at this level and with this class.
    bool has(int level, const std::string& class_name, const std::string& text) const
    {
        for (const LoggedLine& line : lines())
            if (line.level == level && line.class_name == class_name && line.text == text)
                return true;
        return false;
    }
    std::vector<std::string> texts_of(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const LoggedLine& line : lines())
            if (line.text.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line.text);
        return found;
    }

  private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<LoggedLine>& lines_ref()
    {
        static std::vector<LoggedLine> l;
        return l;
    }
    static void callback(void* context, int level, const char* format, va_list args)
    {
        char text[1024];
        vsnprintf(text, sizeof text, format, args);
        std::string class_name;
        if (context != nullptr) {
            const AVClass* c = *static_cast<const AVClass**>(context);
            if (c != nullptr && c->class_name != nullptr)
                class_name = c->class_name;
        }
        std::lock_guard<std::mutex> lock(mutex());
        lines_ref().push_back({level, class_name, text});
    }
};

// Sends standard output into a temporary file while it lives (a file cannot fill up and block
// the writer as a pipe can); text() gives what was written so far.
class StdoutCapture
{
  public:
    StdoutCapture()
    {
        fflush(stdout);
        file_ = tmpfile();
        saved_ = dup(STDOUT_FILENO);
        if (file_ != nullptr)
            dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        restore();
        if (file_ != nullptr)
            fclose(file_);
    }
    std::string text()
    {
        fflush(stdout);
        std::string all;
        if (file_ == nullptr)
            return all;
        rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, n);
        fseek(file_, 0, SEEK_END);
        return all;
    }
    void restore()
    {
        fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

  private:
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// Counts the lines of text that begin with prefix.
inline int count_lines(const std::string& text, const std::string& prefix)
{
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0)
            count++;
        at = end + 1;
    }
    return count;
}

// libbluray's own diagnostics about the incomplete test discs are noise in test logs.
inline void quiet_disc_library()
{
    bd_set_debug_mask(0);
}
