// A small HTTP server for tests, on 127.0.0.1 only: it serves files from memory and can play
// the faults a player meets on a network (a connection dropped midway, a server that stalls for
// good, one that ignores byte ranges, one that accepts and never answers, one that goes silent
// until the test brings it back). It is bounded: it
// accepts at most `max_connections` connections and stops by itself after `lifetime_ms`, closing
// every connection; its destructor stops it at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LoopbackHttpOptions {
    // Byte ranges are answered with 206 and the part asked for; without, every request gets the
    // whole file with 200, as from a server that does not know ranges.
    bool ranges = true;
    // The first connection is closed after this many bytes of its body (a dropped connection).
    size_t drop_first_at = SIZE_MAX;
    // The first connection stops sending after this many bytes of its body and holds the
    // connection open until the server stops (a server that stalls for good).
    size_t stall_first_at = SIZE_MAX;
    // Every connection is accepted and its request read, and nothing is ever answered.
    bool never_answer = false;
    // Once the first connection stopped sending (dropped or stalled), the server goes silent:
    // later requests are read and held unanswered until set_answering(true) brings it back.
    bool silent_after_fault = false;
    int max_connections = 64;
    int lifetime_ms = 60000;
};

// The size of a file on disk, 0 when it cannot be read: where to place a fault within it.
inline size_t loopback_file_size(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size > 0 ? (size_t)size : 0;
}

class LoopbackHttpServer
{
  public:
    explicit LoopbackHttpServer(const LoopbackHttpOptions& options = LoopbackHttpOptions())
        : options_(options)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, (sockaddr*)&address, sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, (sockaddr*)&address, &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 16);
        started_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackHttpServer()
    {
        stop();
    }
    // Serves `body` at `path` (which begins with '/'). Before the first request only.
    void add_file(const std::string& path, std::vector<char> body)
    {
        std::lock_guard<std::mutex> guard(lock_);
        files_[path] = std::move(body);
    }
    void add_file_from_disk(const std::string& path, const std::string& file)
    {
        std::vector<char> body;
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            char chunk[65536];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
                body.insert(body.end(), chunk, chunk + n);
            std::fclose(f);
        }
        add_file(path, std::move(body));
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const
    {
        return port_;
    }
    // Connections accepted so far.
    int connections() const
    {
        return accepted_.load();
    }
    // Bytes of bodies sent so far, over all connections.
    size_t bytes_sent() const
    {
        return sent_.load();
    }
    // When the first connection stopped sending (dropped or stalled): steady-clock ns, 0 before.
    int64_t first_fault_ns() const
    {
        return fault_ns_.load();
    }
    // Requests held unanswered so far while the server was silent.
    int requests_held() const
    {
        return held_.load();
    }
    // Silences the server (false: later requests are held unanswered) or brings it back (true:
    // the held requests are answered, for those of their clients still waiting).
    void set_answering(bool answering)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            answering_ = answering;
        }
        changed_.notify_all();
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_)
                return;
            stopping_ = true;
        }
        changed_.notify_all();
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        std::vector<std::thread> answers;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (int c : clients_)
                shutdown(c, SHUT_RDWR);
            answers.swap(answers_);
        }
        for (std::thread& t : answers)
            t.join();
        for (int c : clients_)
            close(c);
        close(listener_);
    }

  private:
    static int64_t now_ns()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool stopping()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return stopping_;
    }
    int remaining_ms() const
    {
        const auto age =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
                .count();
        return age >= options_.lifetime_ms ? 0 : (int)(options_.lifetime_ms - age);
    }
    // Waits until the server stops or its lifetime is over.
    void hold()
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::milliseconds(remaining_ms()), [&] { return stopping_; });
    }
    // While the server is silent, holds a request until it answers again; false when the server
    // stopped (or its lifetime ended) first.
    bool wait_answering()
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (answering_)
            return true;
        held_++;
        changed_.wait_for(guard, std::chrono::milliseconds(remaining_ms()),
                          [&] { return stopping_ || answering_; });
        return answering_ && !stopping_;
    }
    void accept_loop()
    {
        while (!stopping() && accepted_.load() < options_.max_connections) {
            pollfd p{listener_, POLLIN, 0};
            const int wait = std::min(remaining_ms(), 100);
            if (wait <= 0)
                break;
            if (poll(&p, 1, wait) <= 0)
                continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int number = accepted_.fetch_add(1);
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) {
                close(client);
                break;
            }
            clients_.push_back(client);
            answers_.emplace_back([this, client, number] { answer(client, number); });
        }
        // The lifetime is over (or the server was stopped): every connection ends.
        if (!stopping()) {
            std::lock_guard<std::mutex> guard(lock_);
            for (int c : clients_)
                shutdown(c, SHUT_RDWR);
        }
    }
    void answer(int client, int number)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, std::min(remaining_ms(), 200)) <= 0) {
                if (stopping() || remaining_ms() == 0)
                    return;
                continue;
            }
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, (size_t)n);
        }
        if (options_.never_answer) {
            hold();
            return;
        }
        if (!wait_answering())
            return;
        const size_t path_start = request.find(' ') + 1;
        const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
        const std::vector<char>* body = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto found = files_.find(path);
            if (found != files_.end())
                body = &found->second;
        }
        if (body == nullptr) {
            const std::string missing =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            send(client, missing.data(), missing.size(), MSG_NOSIGNAL);
            return;
        }
        size_t from = 0;
        const size_t range_at = request.find("Range: bytes=");
        const bool ranged = options_.ranges && range_at != std::string::npos;
        if (ranged)
            from =
                std::min((size_t)std::strtoull(request.c_str() + range_at + 13, nullptr, 10), body->size());
        std::string header;
        if (ranged) {
            header = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                     std::to_string(body->size() - 1) + "/" + std::to_string(body->size()) + "\r\n";
        } else {
            header = "HTTP/1.1 200 OK\r\n";
        }
        if (options_.ranges)
            header += "Accept-Ranges: bytes\r\n";
        header += "Content-Length: " + std::to_string(body->size() - from) + "\r\nConnection: close\r\n\r\n";
        send(client, header.data(), header.size(), MSG_NOSIGNAL);
        size_t end = body->size();
        const bool first = number == 0;
        if (first && options_.drop_first_at != SIZE_MAX)
            end = std::min(end, from + options_.drop_first_at);
        if (first && options_.stall_first_at != SIZE_MAX)
            end = std::min(end, from + options_.stall_first_at);
        size_t at = from;
        while (at < end && !stopping()) {
            const ssize_t n =
                send(client, body->data() + at, std::min<size_t>(end - at, 65536), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += (size_t)n;
            sent_ += (size_t)n;
        }
        if (at < body->size() && first) {
            if (options_.silent_after_fault) {
                std::lock_guard<std::mutex> guard(lock_);
                answering_ = false;
            }
            fault_ns_ = now_ns();
            if (options_.stall_first_at != SIZE_MAX)
                hold();
        }
        // Connection: close, and a dropped connection, both end here (the socket is closed by
        // stop, or shut down now so the peer sees the end).
        shutdown(client, SHUT_RDWR);
    }

    LoopbackHttpOptions options_;
    int listener_ = -1;
    int port_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::atomic<int> accepted_{0};
    std::atomic<size_t> sent_{0};
    std::atomic<int64_t> fault_ns_{0};
    std::atomic<int> held_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool answering_ = true;
    std::map<std::string, std::vector<char>> files_;
    std::vector<int> clients_;
    std::vector<std::thread> answers_;
    std::thread thread_;
};
