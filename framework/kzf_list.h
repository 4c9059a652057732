// CKZFList: the doubly linked list that the framework and the game keep their collections in.
// Elements are held by value in nodes, which the list owns: pushBack and ensureEnd make them,
// clear and the destructor free them. The end sentinel is allocated on the first insertion or
// lookup, so a list that never received anything allocates nothing. It does not sort, search or
// remove single elements: its users walk it.
#pragma once

#include <cstdint>
#include <new>

template <typename T>
class CKZFList {
 public:
  struct Node {
    T element;
    Node* previous;
    Node* next;
  };

  CKZFList() = default;
  ~CKZFList() { clear(); }
  CKZFList(const CKZFList&) = delete;
  CKZFList& operator=(const CKZFList&) = delete;

  // Appends a copy before the end sentinel. False when out of memory (the list is unchanged).
  bool pushBack(const T& element) {
    if (!ensureEnd()) return false;
    Node* node = new (std::nothrow) Node{element, nullptr, nullptr};
    if (!node) return false;
    ++m_count;
    node->previous = m_end->previous;
    node->next = m_end;
    m_end->previous = node;
    if (node->previous)
      node->previous->next = node;
    else
      m_head = node;
    return true;
  }

  // Creates the end sentinel if there is none yet. False when out of memory.
  bool ensureEnd() {
    if (m_end) return true;
    m_end = new (std::nothrow) Node{T{}, nullptr, nullptr};
    if (!m_end) return false;
    m_count = 0;
    m_head = m_end;
    return true;
  }

  // Frees every node from the head along the next pointers, the sentinel last.
  void clear() {
    Node* n = m_head;
    while (n && n != m_end) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    delete m_end;
    m_head = nullptr;
    m_end = nullptr;
    m_count = 0;
  }

  uint32_t count() const { return m_count; }
  bool hasEnd() const { return m_end != nullptr; }

  // Iteration from the head along the next pointers until the end sentinel.
  class Iterator {
   public:
    explicit Iterator(Node* n) : m_node(n) {}
    T& operator*() const { return m_node->element; }
    T* operator->() const { return &m_node->element; }
    Iterator& operator++() {
      m_node = m_node->next;
      return *this;
    }
    bool operator==(const Iterator& o) const { return m_node == o.m_node; }
    bool operator!=(const Iterator& o) const { return m_node != o.m_node; }

   private:
    Node* m_node;
  };
  Iterator begin() const { return Iterator(m_head); }
  Iterator end() const { return Iterator(m_end); }

 private:
  uint32_t m_count = 0;
  Node* m_head = nullptr;
  Node* m_end = nullptr;
};
