/*
 * Keeps messages as a linked stack of nodes, each allocated in one block with its text. New
 * messages go to the front, and parameters attach to the front message, so a message must be added
 * before its parameters.
 */
#include "kub/ext/message_list"

#include <cstddef>
#include <cstring>
#include <new>

#include "kub/new"
#include "kub/stdexcept"

namespace kub {

namespace {

const char kListFile[] = "kub/impl/message_list";

}  // namespace

message_list::~message_list()
{
    allocator& a = const_cast<allocator&>(*p_ma_);
    while (p_node_ != nullptr) {
        // The link lives inside the node, so it is read before the node's memory is returned.
        node* next = p_node_->p_next_;
        p_node_->msg_.destroy(a);
        a.deallocate(p_node_);
        p_node_ = next;
    }
}

void message_list::new_message(const char* text)
{
    if (text == nullptr || *text == '\0')
        return;
    // The node's text lies directly behind its message node.
    static_assert(sizeof(node) == offsetof(node, msg_) + sizeof(message_node), "no tail padding");
    const size_t len = std::strlen(text);
    // One extra byte holds the NUL: "abc" takes sizeof(node) + 4 bytes.
    void* block = const_cast<allocator&>(*p_ma_).allocate(sizeof(node) + len + 1, __builtin_return_address(0));
    node* n = new (block) node;
    n->msg_.init(text, len);
    n->p_next_ = p_node_;
    p_node_ = n;
}

void message_list::new_param(const char* name, const char* value, bool force)
{
    if (p_node_ == nullptr) {
        null_pointer e(kListFile, 296, "Message is does not exist. Cannot create parameter");
        tThrow(e);
    }
    // A false result is reported as an allocation failure.
    if (!p_node_->msg_.new_param(const_cast<allocator&>(*p_ma_), name, value, force))
        throw_kub_bad_allocation(kListFile, 298);
}

}  // namespace kub
