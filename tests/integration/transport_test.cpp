#include "support/service/TransportFixture.h"

#include <VXOrvanta/converter/ConverterProtocol.h>
#include <VXViewer/web/WebRequest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace VX;
using Testing::RawReply;
using Testing::RawTlsServer;

namespace
{

using Transport = Testing::TransportFixture;

} // namespace

TEST_F( Transport, SendsARequestToTheByte )
{
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "{}" ); } );
    WebRequest request( RawTlsServer::url( "/a?b=1" ) );
    request.setMethod( WebRequest::Method::Post );
    request.setParameters( { { "q x", "ü&" } } );
    request.setHeaders( { { "X-Test", "1" } } );
    request.setBody( "{\"a\":1}\n" );
    EXPECT_EQ( codeOf( send( request ) ), 200 );
    EXPECT_EQ( server.requests().at( 0 ),
        "POST /a?b=1&q%20x=%C3%BC%26 HTTP/1.1\r\nHost: localhost:" + std::to_string( ORVANTA_TEST_PORT ) +
            "\r\nAccept: */*\r\nX-Test: 1\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"a\":1}\n" );
}

TEST_F( Transport, KeepsTheConnection )
{
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "x" ); } );
    for ( int i = 0; i < 5; ++i )
        EXPECT_EQ( codeOf( get( "/" ) ), 200 );
    EXPECT_EQ( server.requests().size(), 5u );
    EXPECT_EQ( server.connections(), 1u );
}

TEST_F( Transport, ConnectsAnewWhereTheKeptConnectionHasEnded )
{
    // As services do after an answer, and networks while a machine sleeps.
    for ( const bool goodbye : { true, false } )
        for ( const auto method : { WebRequest::Method::Get, WebRequest::Method::Post, WebRequest::Method::Put } )
        {
            RawTlsServer server(
                [&]( const std::string& )
                {
                    auto reply = RawTlsServer::answer( "x" );
                    reply.close = true;
                    reply.goodbye = goodbye;
                    return reply;
                } );
            WebRequest request( RawTlsServer::url( "/" ) );
            request.setMethod( method );
            if ( method == WebRequest::Method::Post )
                request.setBody( "body" );
            if ( method == WebRequest::Method::Put )
                request.setInputPath( folder_.write( "in", "body" ).string() );
            for ( int i = 0; i < 3; ++i )
                EXPECT_EQ( send( request )["text"], "x" ) << int( method ) << goodbye;
            EXPECT_EQ( server.connections(), 3u );
            ASSERT_EQ( server.requests().size(), 3u ) << "each was heard once";
            const std::string body = method == WebRequest::Method::Get ? "" : "body";
            for ( const auto& heard : server.requests() )
                EXPECT_TRUE( heard.ends_with( "\r\n\r\n" + body ) ) << heard;
        }
}

TEST_F( Transport, GivesStatusBodyAndAReadableError )
{
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "why", "403 Forbidden" ); } );
    const auto response = get( "/" );
    EXPECT_EQ( codeOf( response ), 403 );
    EXPECT_EQ( response["text"], "why" );
    EXPECT_EQ( response["error"], "The server answered with status 403" );
}

TEST_F( Transport, ACutAnswerIsNone )
{
    RawTlsServer server( []( const std::string& )
        { return RawReply{ "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", true, false }; } );
    const auto response = get( "/" );
    EXPECT_EQ( codeOf( response ), 0 );
    EXPECT_EQ( response["error"], here() + " did not answer: the connection broke off" );
    EXPECT_EQ( response["text"], "" ) << "half an answer is none";
}

TEST_F( Transport, ACutDownloadLeavesTheFormerFileAndNoPart )
{
    RawTlsServer server( []( const std::string& )
        { return RawReply{ "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", true, false }; } );
    const auto file = folder_.write( "out", "former" );
    WebRequest request( RawTlsServer::url( "/" ) );
    request.setOutputPath( file.string() );
    EXPECT_EQ( codeOf( send( request ) ), 0 );
    EXPECT_EQ( Testing::readFile( file ), "former" );
    EXPECT_EQ( std::distance( std::filesystem::directory_iterator( folder_.path() ), {} ), 1 );
}

TEST_F( Transport, ARefusedDownloadLeavesTheFormerFile )
{
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "<Error/>", "403 Forbidden" ); } );
    const auto file = folder_.write( "out", "former" );
    WebRequest request( RawTlsServer::url( "/" ) );
    request.setOutputPath( file.string() );
    const auto response = send( request );
    EXPECT_EQ( codeOf( response ), 403 );
    EXPECT_EQ( response["text"], "<Error/>" );
    EXPECT_EQ( Testing::readFile( file ), "former" );
}

TEST_F( Transport, ADownloadIsForItsOwnerAloneAndWrittenThroughNoLink )
{
    using std::filesystem::perms;
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "scene" ); } );
    const auto diary = folder_.write( "diary", "precious" );
    const auto file = folder_.path() / "out";
    std::filesystem::create_symlink( diary, file );
    // Where a neighbour could expect the unfinished file of this process.
    for ( int i = 0; i < 10; ++i )
        std::filesystem::create_symlink(
            diary, file.string() + "." + std::to_string( ::getpid() ) + "-" + std::to_string( i ) + ".part" );
    WebRequest request( RawTlsServer::url( "/" ) );
    request.setOutputPath( file.string() );
    EXPECT_EQ( codeOf( send( request ) ), 200 );
    EXPECT_EQ( Testing::readFile( diary ), "precious" );
    EXPECT_FALSE( std::filesystem::is_symlink( file ) );
    EXPECT_EQ( Testing::readFile( file ), "scene" );
    EXPECT_EQ( std::filesystem::status( file ).permissions(), perms::owner_read | perms::owner_write );
}

TEST_F( Transport, NeverWaitsForAFifoInPlaceOfAFile )
{
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "x" ); } );
    const auto fifo = folder_.path() / "fifo";
    ASSERT_EQ( ::mkfifo( fifo.c_str(), 0666 ), 0 );
    WebRequest upload( RawTlsServer::url( "/" ) );
    upload.setMethod( WebRequest::Method::Put );
    upload.setInputPath( fifo.string() );
    EXPECT_EQ( send( upload )["error"], "Cannot read \"" + fifo.string() + "\": it is not a regular file" );
    WebRequest download( RawTlsServer::url( "/" ) );
    download.setOutputPath( fifo.string() );
    EXPECT_EQ( codeOf( send( download ) ), 200 );
    EXPECT_EQ( Testing::readFile( fifo ), "x" );
}

TEST_F( Transport, AnswersOverAMegabyteAreNotKept )
{
    RawTlsServer server( []( const std::string& request )
        { return RawTlsServer::answer( std::string( ( 1 << 20 ) + request.starts_with( "GET /large" ), 'x' ) ); } );
    EXPECT_EQ( get( "/small" )["text"].asString().size(), size_t( 1 ) << 20 );
    const auto response = get( "/large" );
    EXPECT_EQ( codeOf( response ), 507 );
    EXPECT_EQ( response["error"], "The answer of the server is larger than 1 MB" );
    EXPECT_FALSE( response.isMember( "text" ) );
    const auto converted = ConverterService::V2::StartConvertResult::parseResponse( response );
    EXPECT_EQ( converted ? "" : converted.error(), "The answer of the server is larger than 1 MB" );
}

TEST_F( Transport, ADownloadOverItsLimitIsStoppedAndNothingOfItIsKept )
{
    RawTlsServer server(
        []( const std::string& request )
        {
            // One says how long it is, the other goes on for ever.
            return request.starts_with( "GET /announced" )
                       ? RawReply{ "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\nx", false, true }
                       : RawReply{ "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string( 2'000'000, 'x' ),
                             false, true };
        } );
    for ( const char* path : { "/announced", "/endless" } )
    {
        WebRequest request( RawTlsServer::url( path ) );
        const auto file = folder_.path() / "out";
        request.setOutputPath( file.string() );
        request.setMaxOutputSize( 1 << 20 );
        const auto response = send( request );
        EXPECT_EQ( codeOf( response ), 507 ) << path;
        EXPECT_EQ( response["error"], "Cannot write \"" + file.string() + "\": the answer is larger than 1 MB" );
        EXPECT_TRUE( std::filesystem::is_empty( folder_.path() ) );
    }
}

TEST_F( Transport, StreamsFilesBothWaysWithProgress )
{
    const std::string content( 3'000'000, 'z' );
    RawTlsServer server( [&]( const std::string& request )
        { return RawTlsServer::answer( request.starts_with( "PUT" ) ? "" : content ); } );
    float up = 0, down = 0;
    WebRequest upload( RawTlsServer::url( "/up" ) );
    upload.setMethod( WebRequest::Method::Put );
    upload.setInputPath( folder_.write( "in", content ).string() );
    upload.setUploadProgressCallback(
        [&]( float f )
        {
            up = f;
            return true;
        } );
    EXPECT_EQ( codeOf( send( upload ) ), 200 );
    EXPECT_TRUE( server.requests().at( 0 ).ends_with( content ) );
    EXPECT_EQ( up, 1 );
    WebRequest download( RawTlsServer::url( "/down" ) );
    download.setOutputPath( ( folder_.path() / "out" ).string() );
    download.setDownloadProgressCallback(
        [&]( float f )
        {
            down = f;
            return true;
        } );
    EXPECT_EQ( codeOf( send( download ) ), 200 );
    EXPECT_EQ( Testing::readFile( folder_.path() / "out" ), content );
    EXPECT_EQ( down, 1 );
}

TEST_F( Transport, AFalseProgressReturnStopsTheTransfer )
{
    RawTlsServer server( []( const std::string& )
        { return RawReply{ "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", false, true }; } );
    WebRequest request( RawTlsServer::url( "/" ) );
    request.setOutputPath( ( folder_.path() / "out" ).string() );
    request.setDownloadProgressCallback( []( float ) { return false; } );
    const auto response = send( request );
    EXPECT_EQ( codeOf( response ), 0 );
    EXPECT_EQ( response["error"], "Operation was canceled" );
    EXPECT_TRUE( std::filesystem::is_empty( folder_.path() ) );
}

TEST_F( Transport, MissingFilesFailTheRequest )
{
    WebRequest request( RawTlsServer::url( "/" ) );
    request.setMethod( WebRequest::Method::Put );
    request.setInputPath( "/nowhere/in" );
    auto response = send( request );
    EXPECT_EQ( codeOf( response ), 0 );
    EXPECT_EQ( response["error"], "Cannot read \"/nowhere/in\": No such file or directory" );
    WebRequest download( RawTlsServer::url( "/" ) );
    download.setOutputPath( "/nowhere/out" );
    response = send( download );
    EXPECT_EQ( codeOf( response ), 0 );
    EXPECT_EQ( response["error"], "Cannot write \"/nowhere/out\": No such file or directory" );
}

TEST_F( Transport, TimesOut )
{
    RawTlsServer server( []( const std::string& ) { return RawReply{ "", false, true }; } );
    WebRequest request( RawTlsServer::url( "/" ) );
    request.setTimeout( 200 );
    EXPECT_EQ( codeOf( send( request ) ), 0 );
}

TEST_F( Transport, NobodyListeningIsAFailure )
{
    EXPECT_EQ( codeOf( get( "/" ) ), 0 );
}

TEST_F( Transport, RefusesAStrangersCertificate )
{
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "x" ); } );
    ::setenv( "SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1 );
    EXPECT_EQ( codeOf( get( "/" ) ), 0 );
    EXPECT_TRUE( server.requests().empty() );
}

TEST_F( Transport, SpeaksOnlyHttps )
{
    for ( const char* url : { "http://localhost:1/", "file:///etc/passwd", "ftp://localhost:1/", "" } )
    {
        const auto response = send( WebRequest( url ) );
        EXPECT_EQ( codeOf( response ), 0 ) << url;
        EXPECT_EQ( response["text"], "" ) << url;
        EXPECT_NE( response["error"], "" ) << url;
        EXPECT_EQ( response["error"].asString().find( "did not answer" ), std::string::npos )
            << url << " was not asked";
    }
}

TEST_F( Transport, FollowsAFewRedirectsButNeverToPlainHttp )
{
    RawTlsServer server(
        []( const std::string& request )
        {
            const auto redirect = []( const std::string& to )
            {
                return RawReply{
                    "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n", false, false };
            };
            if ( request.starts_with( "GET /one" ) )
                return redirect( "/end" );
            if ( request.starts_with( "GET /plain" ) )
                return redirect( "http://localhost:1/" );
            return request.starts_with( "GET /loop" ) ? redirect( "/loop" ) : RawTlsServer::answer( "end" );
        } );
    EXPECT_EQ( get( "/one" )["text"], "end" );
    const auto plain = get( "/plain" );
    EXPECT_EQ( codeOf( plain ), 0 );
    EXPECT_EQ( plain["error"].asString().find( "did not answer" ), std::string::npos ) << "it was not asked";
    const auto before = server.requests().size();
    const auto loop = get( "/loop" );
    EXPECT_EQ( codeOf( loop ), 0 );
    EXPECT_EQ( loop["error"], "Maximum (5) redirects followed" );
    EXPECT_EQ( server.requests().size() - before, 6u );
}

TEST_F( Transport, RedirectsTakeNothingButTheAddressOrAFileToAnotherHost )
{
    RawTlsServer server(
        []( const std::string& request )
        {
            return request.find( "/elsewhere" ) == std::string::npos
                       ? RawReply{ "HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: "
                                   "2\r\n\r\nno",
                             false, false }
                       : RawTlsServer::answer( "elsewhere" );
        } );
    WebRequest post( RawTlsServer::url( "/converter" ) );
    post.setMethod( WebRequest::Method::Post );
    post.setBody( R"({"access_token":"secret"})" );
    const auto refused = send( post );
    EXPECT_EQ( codeOf( refused ), 307 );
    EXPECT_NE( refused["error"].asString(), "" );
    EXPECT_FALSE( refused.isMember( "text" ) );
    WebRequest withHeader( RawTlsServer::url( "/get" ) );
    withHeader.setHeaders( { { "X-Token", "secret" } } );
    withHeader.setOutputPath( ( folder_.path() / "out" ).string() );
    EXPECT_EQ( codeOf( send( withHeader ) ), 307 );
    EXPECT_TRUE( std::filesystem::is_empty( folder_.path() ) );
    EXPECT_EQ( server.requests().size(), 2u );

    WebRequest put( RawTlsServer::url( "/storage" ) );
    put.setMethod( WebRequest::Method::Put );
    put.setInputPath( folder_.write( "in", "archive" ).string() );
    EXPECT_EQ( codeOf( send( put ) ), 200 );
    EXPECT_TRUE( server.requests().back().starts_with( "PUT /elsewhere" ) );
    EXPECT_TRUE( server.requests().back().ends_with( "archive" ) );
    EXPECT_EQ( get( "/status" )["text"], "elsewhere" );
}

TEST_F( Transport, EndsInTimeAgainstAServerThatNeverAnswers )
{
    RawTlsServer server( []( const std::string& ) { return RawReply{ "", false, true }; } );
    std::promise<Json::Value> promise;
    WebRequest( RawTlsServer::url( "/" ) )
        .send( [&]( const Json::Value& response ) { promise.set_value( response ); } );
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE( finishWebRequests( std::chrono::milliseconds( 300 ) ) );
    EXPECT_LT( std::chrono::steady_clock::now() - begin, std::chrono::milliseconds( 1500 ) );
    const auto response = promise.get_future().get();
    EXPECT_EQ( codeOf( response ), 0 );
    EXPECT_EQ( response["error"], "The program is closing" );
}

TEST_F( Transport, SendsAgainAfterItWasFinished )
{
    RawTlsServer server( []( const std::string& ) { return RawTlsServer::answer( "x" ); } );
    EXPECT_EQ( codeOf( get( "/" ) ), 200 );
    EXPECT_TRUE( finishWebRequests( std::chrono::seconds( 5 ) ) );
    EXPECT_EQ( get( "/" )["error"], "The program is closing" );
    resumeWebRequests();
    EXPECT_EQ( codeOf( get( "/" ) ), 200 );
    const auto kept = webTransport();
    resumeWebRequests();
    EXPECT_EQ( webTransport(), kept ) << "one that works is not replaced";
}

TEST_F( Transport, LosesNoneOfAThousandRequests )
{
    RawTlsServer server( []( const std::string& request )
        { return RawTlsServer::answer( request.substr( 4, request.find( ' ', 4 ) - 4 ) ); } );
    constexpr int cCount = 1000, cParallel = 50;
    std::mutex mutex;
    std::condition_variable wake;
    int inFlight = 0, done = 0, good = 0;
    for ( int i = 0; i < cCount; ++i )
    {
        std::unique_lock lock( mutex );
        wake.wait( lock, [&] { return inFlight < cParallel; } );
        ++inFlight;
        const auto path = "/" + std::to_string( i );
        WebRequest( RawTlsServer::url( path ) )
            .send(
                [&, path]( const Json::Value& response )
                {
                    const std::lock_guard inner( mutex );
                    --inFlight;
                    ++done;
                    good += response["text"].asString() == path;
                    wake.notify_all();
                } );
    }
    std::unique_lock lock( mutex );
    wake.wait( lock, [&] { return done == cCount; } );
    EXPECT_EQ( good, cCount );
}

TEST_F( Transport, TellsWhichAddressHasNotAnsweredAndWhy )
{
    const auto errorOf = []( const std::string& url, int timeout = 10'000 )
    {
        WebRequest request( url );
        request.setTimeout( timeout );
        const auto response = send( request );
        EXPECT_EQ( codeOf( response ), 0 );
        return response["error"].asString();
    };
    const auto here = TransportFixture::here() + " did not answer: ";
    EXPECT_EQ( errorOf( RawTlsServer::url( "/path?Signature=secret" ) ), here + "the connection was refused" );
    EXPECT_EQ(
        errorOf( "https://ann:secret@127.0.0.1:1/a#b" ), "127.0.0.1:1 did not answer: the connection was refused" );
    // The system has no way to a group of machines, wherever this runs.
    EXPECT_EQ( errorOf( "https://224.0.0.1/" ), "224.0.0.1 did not answer: there is no way to it" );
    EXPECT_EQ( errorOf( "https://nowhere.invalid/a" ), "nowhere.invalid did not answer: its name was not found" );
    RawTlsServer server( []( const std::string& ) { return RawReply{ "", false, true }; } );
    EXPECT_EQ( errorOf( RawTlsServer::url( "/" ), 300 ), here + "it took too long" );
    const std::string trusted = ::getenv( "SSL_CERT_FILE" );
    ::setenv( "SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1 );
    EXPECT_EQ( errorOf( RawTlsServer::url( "/" ) ), here + "its certificate is not trusted" );
    ::setenv( "SSL_CERT_FILE", "/nowhere.pem", 1 );
    EXPECT_EQ( errorOf( RawTlsServer::url( "/" ) ), here + "the file of trusted certificates cannot be read" );
    ::setenv( "SSL_CERT_FILE", trusted.c_str(), 1 );
    // Names below "localhost" are this machine, but this one is not in the certificate.
    const auto other = "other.localhost:" + std::to_string( ORVANTA_TEST_PORT );
    EXPECT_EQ( errorOf( "https://" + other + "/" ), other + " did not answer: its certificate is not trusted" );
    ::setenv( "https_proxy", "http://nowhere.invalid:1", 1 );
    EXPECT_EQ(
        errorOf( "https://service.invalid/" ), "service.invalid did not answer: the name of the proxy was not found" );
    ::unsetenv( "https_proxy" );
}
