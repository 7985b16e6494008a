#include <VXViewer/web/TransferFailure.h>

#include <gtest/gtest.h>

#include <memory>

using namespace VX;

namespace
{

/// What is told of a transfer to that address that ended so.
std::string failureOf( const char* url, CURLcode result )
{
    const std::unique_ptr<CURL, decltype( &curl_easy_cleanup )> handle( curl_easy_init(), &curl_easy_cleanup );
    if ( url )
        curl_easy_setopt( handle.get(), CURLOPT_URL, url );
    return transferFailure( handle.get(), result );
}

} // namespace

TEST( TransferFailure, SaysInWordsWhyAnAddressHasNotAnswered )
{
    const std::pair<CURLcode, const char*> reasons[] = {
        { CURLE_COULDNT_RESOLVE_HOST, "its name was not found" },
        { CURLE_COULDNT_RESOLVE_PROXY, "the name of the proxy was not found" },
        { CURLE_COULDNT_CONNECT, "no connection could be made" },
        { CURLE_OPERATION_TIMEDOUT, "it took too long" },
        { CURLE_PEER_FAILED_VERIFICATION, "its certificate is not trusted" },
        { CURLE_SSL_CACERT_BADFILE, "the file of trusted certificates cannot be read" },
        { CURLE_SSL_CONNECT_ERROR, "no secure connection could be made" },
        { CURLE_GOT_NOTHING, "the connection broke off" },
        { CURLE_PARTIAL_FILE, "the connection broke off" },
        { CURLE_RECV_ERROR, "the connection broke off" },
        { CURLE_SEND_ERROR, "the connection broke off" },
    };
    for ( const auto& [result, reason] : reasons )
        EXPECT_EQ(
            failureOf( "https://example.org/a", result ), std::string( "example.org did not answer: " ) + reason );
}

TEST( TransferFailure, TellsNothingOfAnAddressButHostAndPort )
{
    EXPECT_EQ( failureOf( "https://me:secret@example.org:8443/private/part?signature=abc#x", CURLE_OPERATION_TIMEDOUT ),
        "example.org:8443 did not answer: it took too long" );
    EXPECT_EQ(
        failureOf( "https://[::1]:443/", CURLE_OPERATION_TIMEDOUT ), "[::1]:443 did not answer: it took too long" );
}

TEST( TransferFailure, LeavesTheWordToOthersWhereItKnowsNoReason )
{
    for ( const auto result : { CURLE_OK, CURLE_UNSUPPORTED_PROTOCOL, CURLE_TOO_MANY_REDIRECTS, CURLE_WRITE_ERROR,
              CURLE_ABORTED_BY_CALLBACK } )
        EXPECT_EQ( failureOf( "https://example.org", result ), "" ) << result;
}

TEST( TransferFailure, LeavesTheWordToOthersWhereThereIsNoAddress )
{
    for ( const char* url : { static_cast<const char*>( nullptr ), "", "not a url", "https://" } )
        EXPECT_EQ( failureOf( url, CURLE_OPERATION_TIMEDOUT ), "" ) << ( url ? url : "none" );
}
