// The dictionary loader's tag tree; see xml_tag_tree.h for the contract.
#include "store/xml_tag_tree.h"

#include <libxml/xmlreader.h>
#include <stdlib.h>

#include "logging/log.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// The only attributes any dictionary element carries, in the order they are read.
constexpr const char *kAttributeNames[] = {"name", "system", "reference-table-name",
                                           "isbidirectional"};

// Frees count texts and then the array itself, so an array that was allocated but holds no counted
// text (count 0) is still released.
void FreeTexts(char **texts, int count) {
    if (texts == nullptr) return;
    for (int i = 0; i < count; ++i) free(texts[i]);
    free(texts);
}

// Siblings are walked iteratively: a long column list must not deepen the recursion.
void FreeTree(XmlTagInfo *node) {
    // Each pass frees one sibling and reaches its subtree by recursion on its first child, so the
    // recursion depth follows how deeply elements nest, while a chain of any length is walked
    // here; next is saved before the node is freed.
    while (node != nullptr) {
        XmlTagInfo *next = node->nextSibling;
        FreeTree(node->firstChild);
        free(node->tagName);
        FreeTexts(node->attributeNames, node->attributeCount);
        FreeTexts(node->attributeValues, node->attributeCount);
        FreeTexts(node->textValues, node->textValueCount);
        free(node);
        node = next;
    }
}

}  // namespace

extern "C" {

XmlTagInfo *CreateandInitXmlTagInfo(void) try {
    LogTrace("@@@ Inside CreateandInitXmlTagInfo @@@\n");
    // calloc leaves every pointer null and every count zero; FreeTree and the realloc in
    // AppendXmlTagText rely on this for a record that has gathered nothing.
    return static_cast<XmlTagInfo *>(calloc(1, sizeof(XmlTagInfo)));
}
KV_C_BOUNDARY(nullptr)

int FreeXmlTagInfoList(XmlTagInfo *node) try {
    LogTrace("@@@ Inside FreeXmlTagInfoList @@@\n");
    if (node == nullptr) return 0;
    FreeTree(node);
    return 1;
}
KV_C_BOUNDARY(0)

int AllocateAndStrcpyAttrib(struct _xmlTextReader *reader, XmlTagInfo *node) try {
    LogTrace("@@@ Inside AllocateAndStrcpyAttrib @@@\n");
    if (reader == nullptr || node == nullptr) return 0;
    int available = xmlTextReaderAttributeCount(reader);
    // A negative count, which xmlTextReaderAttributeCount gives on error, and a count of zero both
    // return 1 with no arrays, so the record keeps null arrays and count 0.
    if (available <= 0) return 1;
    // The arrays get one slot for each known name, not one for each attribute present, so index
    // stays below slots whatever the element carries.
    const int slots = int(sizeof kAttributeNames / sizeof kAttributeNames[0]);
    node->attributeNames = static_cast<char **>(calloc(size_t(slots), sizeof(char *)));
    node->attributeValues = static_cast<char **>(calloc(size_t(slots), sizeof(char *)));
    if (node->attributeNames == nullptr || node->attributeValues == nullptr) return 99;
    for (const char *name : kAttributeNames) {
        xmlChar *value = xmlTextReaderGetAttribute(reader, BAD_CAST name);
        if (value == nullptr) continue;
        int index = node->attributeCount;
        int copiedName = AllocCopyString(&node->attributeNames[index], name);
        int copiedValue =
            AllocCopyString(&node->attributeValues[index], reinterpret_cast<char *>(value));
        xmlFree(value);
        // Counted even when half copied, so that the free releases whichever copy exists.
        node->attributeCount = index + 1;
        if (copiedName != 1 || copiedValue != 1) return 99;
    }
    // For example, an element with name and one other attribute has available 2 but count 1, so it
    // is logged.
    if (node->attributeCount < available) LogError("\n Not all Attributes were read\n");
    return 1;
}
KV_C_BOUNDARY(0, 99)

int AppendXmlTagText(XmlTagInfo *node, const char *text) try {
    if (node == nullptr) return 0;
    // Grows the array by exactly one slot; when realloc fails, the old array stays in node
    // untouched.
    char **grown = static_cast<char **>(
        realloc(node->textValues, sizeof(char *) * size_t(node->textValueCount + 1)));
    if (grown == nullptr) return 99;
    node->textValues = grown;
    // If the copy fails, the larger array is already stored but the count is not raised, so the
    // slot is never read and the free still releases the array with the counted texts.
    if (AllocCopyString(&grown[node->textValueCount], text != nullptr ? text : "") != 1) return 99;
    ++node->textValueCount;
    return 1;
}
KV_C_BOUNDARY(0, 99)

const char *GetXmlTagAttribute(const XmlTagInfo *node, const char *name) try {
    if (node == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < node->attributeCount; ++i) {
        // The first attribute of that name is the one returned.
        if (StrCompare(node->attributeNames[i], name) == 0) return node->attributeValues[i];
    }
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

const char *GetXmlTagText(const XmlTagInfo *node) try {
    return node != nullptr && node->textValueCount > 0 ? node->textValues[0] : nullptr;
}
KV_C_BOUNDARY(nullptr)

int IsXmlTag(const XmlTagInfo *node, const char *name) try {
    return node != nullptr && StrCompareNoCase(node->tagName, name) == 0 ? 1 : 0;
}
KV_C_BOUNDARY(0)

}  // extern "C"
