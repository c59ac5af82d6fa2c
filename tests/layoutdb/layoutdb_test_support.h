// Shared helpers of the layout database tests: scratch directories, whole-file bytes, rings
// built from vertex lists and expected errors.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/geom_types.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"

// A fresh directory under /tmp, removed with its files when the object goes.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/torvex-libXXXXXX";
        const char *made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir() { Remove(path_); }
    const std::string &Path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

  private:
    static void Remove(const std::string &path) {
        if (DIR *dir = opendir(path.c_str())) {
            while (dirent *entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                std::string child = path + "/" + name;
                struct stat st;
                if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    chmod(child.c_str(), 0700);
                    Remove(child);
                } else {
                    unlink(child.c_str());
                }
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    }
    std::string path_;
};

inline std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Bytes given as a list of values 0-255.
inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Appends one closed ring through the given vertices in order; returns its first vertex.
inline PointNode *AddRing(PointList &list, const std::vector<Point> &vertices) {
    return AppendRing(list, vertices);
}

// The ring through `start`, vertex by vertex.
inline std::vector<Point> RingPoints(const PointNode *start) {
    std::vector<Point> out;
    const PointNode *p = start;
    do {
        out.push_back(Point(p->x, p->y));
        p = p->ringNext;
    } while (p && p != start);
    return out;
}

template <class F>
inline void ExpectError(F f, const char *message, const char *domain) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const Error &e) {
        EXPECT_STREQ(e.Message(), message);
        EXPECT_STREQ(e.DomainText(), domain);
    }
}
