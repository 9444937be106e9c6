// Small dense containers of the quadratic-programming solver: a vector owning
// its elements and a row-major matrix. Indices are 0-based and checked in
// every build (a failed check throws PreconditionViolation "i < n").
#pragma once

#include <cstddef>
#include <memory>
#include <set>

#include "utl/Precondition.h"

namespace quadprogpp
{

template <typename T>
class Vector
{
public:
    Vector() = default;
    explicit Vector(unsigned int n) : n(n), v(new T[n]()) {}
    Vector(const T& a, unsigned int n) : Vector(n)
    {
        for (unsigned int i = 0; i < n; ++i)
            v[i] = a;
    }
    Vector(const T* a, unsigned int n) : Vector(n)
    {
        for (unsigned int i = 0; i < n; ++i)
            v[i] = a[i];
    }
    Vector(const Vector& rhs) : Vector(rhs.n)
    {
        for (unsigned int i = 0; i < n; ++i)
            v[i] = rhs.v[i];
    }
    Vector(Vector&&) noexcept = default;
    Vector& operator=(const Vector& rhs)
    {
        if (this != &rhs) {
            Vector tmp(rhs);
            *this = std::move(tmp);
        }
        return *this;
    }
    Vector& operator=(Vector&&) noexcept = default;
    ~Vector() = default;

    T& operator[](const unsigned int& i)
    {
        DV_PRECONDITION_MSG(i < n, "i < n");
        return v[i];
    }
    const T& operator[](const unsigned int& i) const
    {
        DV_PRECONDITION_MSG(i < n, "i < n");
        return v[i];
    }

    unsigned int size() const { return n; }
    // New storage of n elements (value-initialised); old contents are not kept.
    void resize(unsigned int nNew)
    {
        if (nNew == n)
            return;
        v.reset(new T[nNew]());
        n = nNew;
    }
    void fill(const T& a)
    {
        for (unsigned int i = 0; i < n; ++i)
            v[i] = a;
    }

private:
    unsigned int n = 0;
    std::unique_ptr<T[]> v;
};

template <typename T>
class Matrix
{
public:
    Matrix() = default;
    Matrix(unsigned int n, unsigned int m) { resize(n, m); }
    Matrix(const T& a, unsigned int n, unsigned int m) : Matrix(n, m)
    {
        for (std::size_t k = 0; k < size(); ++k)
            v[k] = a;
    }
    // a holds n * m elements row after row.
    Matrix(const T* a, unsigned int n, unsigned int m) : Matrix(n, m)
    {
        for (std::size_t k = 0; k < size(); ++k)
            v[k] = a[k];
    }
    Matrix(const Matrix& rhs) : Matrix(rhs.n, rhs.m)
    {
        for (std::size_t k = 0; k < size(); ++k)
            v[k] = rhs.v[k];
    }
    Matrix(Matrix&&) noexcept = default;
    Matrix& operator=(const Matrix& rhs)
    {
        if (this != &rhs) {
            Matrix tmp(rhs);
            *this = std::move(tmp);
        }
        return *this;
    }
    Matrix& operator=(Matrix&&) noexcept = default;
    ~Matrix() = default;

    // Row i as a pointer to its first element.
    T* operator[](const unsigned int& i)
    {
        DV_PRECONDITION_MSG(i < n, "i < n");
        return rows[i];
    }
    const T* operator[](const unsigned int& i) const
    {
        DV_PRECONDITION_MSG(i < n, "i < n");
        return rows[i];
    }

    unsigned int nrows() const { return n; }
    unsigned int ncols() const { return m; }

    // New storage of n x m elements, all zero; old contents are not kept.
    void resize(unsigned int nNew, unsigned int mNew)
    {
        const std::size_t total = static_cast<std::size_t>(nNew) * mNew;
        std::unique_ptr<T[]> vNew(new T[total]());
        std::unique_ptr<T*[]> rowsNew(new T*[nNew]);
        for (unsigned int i = 0; i < nNew; ++i)
            rowsNew[i] = vNew.get() + static_cast<std::size_t>(i) * mNew;
        v = std::move(vNew);
        rows = std::move(rowsNew);
        n = nNew;
        m = mNew;
    }

private:
    std::size_t size() const { return static_cast<std::size_t>(n) * m; }

    unsigned int n = 0;
    unsigned int m = 0;
    std::unique_ptr<T[]> v;
    std::unique_ptr<T*[]> rows;
};

// {a, a + 1, ..., b}; empty when b < a.
std::set<unsigned int> seq(unsigned int a, unsigned int b);
// {i}
std::set<unsigned int> singleton(unsigned int i);

} // namespace quadprogpp
