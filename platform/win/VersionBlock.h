#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace win::version {

// One node of a version-information block (VS_VERSIONINFO and its StringFileInfo, StringTable, String,
// VarFileInfo and Var children): a 16-bit length, a 16-bit value length, a 16-bit type, a zero-terminated
// UTF-16 key, the value and the children, each part starting on a 32-bit boundary of the block.
// Every offset is from the start of the block and every range lies inside the node's parent.
struct VersionNode
{
    std::size_t offset = 0;
    std::size_t end = 0;            // offset + the node's length, cut at the end of its parent
    std::uint16_t length = 0;       // as written: the next sibling starts at the 32-bit boundary after it
    std::uint16_t valueLength = 0;  // as written: characters for text, bytes for binary values
    std::uint16_t type = 0;         // 1 for text, 0 for binary
    std::size_t keyOffset = 0;
    std::size_t keyUnits = 0;       // without the terminator
    std::size_t valueOffset = 0;
    std::size_t valueBytes = 0;     // cut at the end of the node
    std::size_t childrenOffset = 0;

    bool isText() const { return type == 1; }
};

// Deeper nodes than this are neither looked up nor converted; real blocks are four levels deep.
inline constexpr int kMaxVersionDepth = 16;

// Reads the node at offset of the block data[0, limit). False when its header or its key's terminator
// is not inside the limit, or when its length is too small to hold its header.
bool ParseVersionNode(const unsigned char *data, std::size_t limit, std::size_t offset, VersionNode &node);

// Calls visit(child) for each child that can be read, in order; stops at the first that cannot.
template<typename Visit>
void ForEachVersionChild(const unsigned char *data, const VersionNode &parent, Visit &&visit)
{
    std::size_t offset = parent.childrenOffset;
    while (offset < parent.end && parent.end - offset >= 6) {
        VersionNode child;
        if (!ParseVersionNode(data, parent.end, offset, child))
            return;
        if (!visit(child))
            return;
        // A length of at least 6 makes every step move forward.
        const std::size_t next = (child.offset + child.length + 3) & ~std::size_t(3);
        if (next <= offset)
            return;
        offset = next;
    }
}

// Whether the node's key equals name, ASCII letters compared without regard to case.
bool VersionKeyEquals(const unsigned char *data, const VersionNode &node, std::u16string_view name);

// Follows a path such as "\StringFileInfo\040904e4\FileVersion" from the root of data[0, limit):
// components are separated by backslashes, empty ones are skipped, "\" alone names the root.
bool FindVersionNode(const unsigned char *data, std::size_t limit, std::string_view path, VersionNode &node);

} // namespace win::version
