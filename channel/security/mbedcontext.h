/*
 * Ties the C contexts of mbed TLS to C++ scopes, so that an early return can't leak one or leave a
 * key in memory. One template takes the init and free functions as parameters, and the aliases
 * pair each context type with its own two.
 */
#pragma once

#include <mbedtls/bignum.h>
#include <mbedtls/cipher.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/gcm.h>
#include <mbedtls/x509_crt.h>

namespace mbed {

/// Owns one context of mbed TLS, whose free functions also wipe it.
template <typename T, void (*Init)(T*), void (*Free)(T*)>
class Context
{
public:
    Context() { Init(&m_context); }
    ~Context() { Free(&m_context); }
    // The contexts hold raw pointers, so a copy would free the same memory twice.
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    T* get() { return &m_context; }
    T* operator->() { return &m_context; }

    // Drops the contents for reuse; the second step is needed because a freed context must be
    // initialized again.
    void Reset()
    {
        Free(&m_context);
        Init(&m_context);
    }

private:
    T m_context;
};

using BigNumber = Context<mbedtls_mpi, mbedtls_mpi_init, mbedtls_mpi_free>;
using Certificate = Context<mbedtls_x509_crt, mbedtls_x509_crt_init, mbedtls_x509_crt_free>;
using Cipher = Context<mbedtls_cipher_context_t, mbedtls_cipher_init, mbedtls_cipher_free>;
using Curve = Context<mbedtls_ecp_group, mbedtls_ecp_group_init, mbedtls_ecp_group_free>;
using Entropy = Context<mbedtls_entropy_context, mbedtls_entropy_init, mbedtls_entropy_free>;
using Gcm = Context<mbedtls_gcm_context, mbedtls_gcm_init, mbedtls_gcm_free>;
using Point = Context<mbedtls_ecp_point, mbedtls_ecp_point_init, mbedtls_ecp_point_free>;
using RandomGenerator = Context<mbedtls_ctr_drbg_context, mbedtls_ctr_drbg_init, mbedtls_ctr_drbg_free>;

} // namespace mbed
