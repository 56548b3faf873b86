/*
 * Checks the OAuth building blocks against published examples and edge cases built by hand: PKCE
 * texts, percent-encoding, the signature base string, the HMAC-SHA1 signature and the parsing of
 * replies. The steps build on each other: parameters are encoded and sorted into a base string,
 * and the signature is computed over that string, so a wrong base string breaks the signature as
 * well. Signing and parsing are static calls; only oauthParameters() is called on a client, which
 * gets its time from the environment's clock.
 */
#include "platform/Clock.h"
#include "services/FlickrClient.h"
#include "services/OAuthSupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace kelvarro {
namespace {

const QString kUnreserved = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~");

TEST(Pkce, ChallengeOfTheReferenceVerifier)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // A SHA-256 digest has 256 bits; at 6 bits a character, unpadded base64url needs 43
    // characters, whatever the verifier's length.
    EXPECT_EQ(pkceChallenge(randomURLSafe(64)).size(), 43);
}

TEST(Pkce, RandomTextsUseOnlyTheUnreservedCharactersAndReachAllOfThem)
{
    EXPECT_EQ(randomURLSafe(64).size(), 64);
    EXPECT_EQ(randomURLSafe(32).size(), 32);
    QSet<QChar> seen;
    // 20000 even draws over 66 characters bring up each one about 300 times, so a character that
    // never appears points to the generator and not to luck.
    for (const QChar c : randomURLSafe(20000)) {
        ASSERT_TRUE(kUnreserved.contains(c)) << int(c.unicode());
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 66);
    EXPECT_NE(randomURLSafe(32), randomURLSafe(32));
}

TEST(OAuthEncoding, PercentEncodesEverythingButTheUnreservedCharacters)
{
    EXPECT_EQ(percentEncode(kUnreserved), kUnreserved);
    // A space becomes %20 and not a plus sign, and é is encoded as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(percentEncode(" +/=&é"), "%20%2B%2F%3D%26%C3%A9");
    EXPECT_EQ(encodeQuery({{"a b", "c&d"}, {"e", ""}}), "a%20b=c%26d&e=");
}

TEST(OAuthSignature, BaseStringOfTheRfc5849Example)
{
    // RFC 5849, section 3.4.1.1: the parameters of query, body and header together; "a3" twice.
    const QList<QPair<QString, QString>> parameters{{"b5", "=%3D"},
                                                    {"a3", "a"},
                                                    {"c@", ""},
                                                    {"a2", "r b"},
                                                    {"oauth_consumer_key", "9djdj82h48djs9d2"},
                                                    {"oauth_token", "kkg2d1bg8f75shh5"},
                                                    {"oauth_signature_method", "HMAC-SHA1"},
                                                    {"oauth_timestamp", "137131201"},
                                                    {"oauth_nonce", "7d8f3e4a"},
                                                    {"c2", ""},
                                                    {"a3", "2 q"}};
    // Encoding happens twice: the value =%3D becomes %3D%253D in the parameter text, and
    // %253D%25253D when that text is encoded as a whole. Sorting goes by encoded names, so c@, as
    // c%40, comes before c2, although @ itself sorts after 2. The two a3 entries are ordered by
    // value, 2 q before a.
    EXPECT_EQ(FlickrClient::signatureBase("POST", "http://example.com/request", parameters),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%"
              "2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_"
              "method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(OAuthSignature, FlickrRequestTokenExample)
{
    // Flickr's own request-token example.
    const FlickrParameters parameters{{"oauth_nonce", "95613465"},
                                      {"oauth_timestamp", "1305586162"},
                                      {"oauth_consumer_key", "653e7a6ecc1d528c516cc8f92cf98611"},
                                      {"oauth_signature_method", "HMAC-SHA1"},
                                      {"oauth_version", "1.0"},
                                      {"oauth_callback", "http://www.example.com"}};
    QList<QPair<QString, QString>> list;
    for (const auto& [name, value] : parameters)
        list.append({name, value});
    EXPECT_EQ(FlickrClient::signatureBase("GET", "https://www.flickr.com/services/oauth/request_token", list),
              "GET&https%3A%2F%2Fwww.flickr.com%2Fservices%2Foauth%2Frequest_token&oauth_callback%3Dhttp%253A%252F%"
              "252Fwww.example.com%26oauth_consumer_key%3D653e7a6ecc1d528c516cc8f92cf98611%26oauth_nonce%3D95613465%"
              "26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1305586162%26oauth_version%3D1.0");
}

TEST(OAuthSignature, HmacSha1OfTheOAuthCoreExample)
{
    // OAuth Core 1.0, appendix A.5: consumer and token secret both in the key.
    const FlickrParameters parameters{{"file", "vacation.jpg"},
                                      {"size", "original"},
                                      {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                      {"oauth_token", "nnpp935s01sl7vtp"},
                                      {"oauth_signature_method", "HMAC-SHA1"},
                                      {"oauth_timestamp", "1191242096"},
                                      {"oauth_nonce", "kllo9940pd9333jh"},
                                      {"oauth_version", "1.0"}};
    EXPECT_EQ(FlickrClient::signature("GET", "http://photos.example.net/photos", parameters, "kd94hf93k423kf44",
                                      QString("pfkkdhi9sl3r4s00")),
              "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // Without a token secret the key ends in "&": the same as an empty token secret.
    EXPECT_EQ(
        FlickrClient::signature("GET", "http://photos.example.net/photos", parameters, "kd94hf93k423kf44",
                                std::nullopt),
        FlickrClient::signature("GET", "http://photos.example.net/photos", parameters, "kd94hf93k423kf44", QString()));
}

TEST(OAuthSignature, ANamePrefixSortsFirst)
{
    // The pair is given in the wrong order to show that it gets sorted. signatureBase() also keeps
    // an oauth_signature it is handed and does not filter it out.
    const QString base = FlickrClient::signatureBase(
        "GET", "https://x", {{"oauth_signature_method", "HMAC-SHA1"}, {"oauth_signature", "s"}});
    EXPECT_TRUE(base.endsWith("oauth_signature%3Ds%26oauth_signature_method%3DHMAC-SHA1")) << base.toStdString();
}

TEST(FlickrClient, ProtocolParametersHaveAFreshNonceAndWholeSeconds)
{
    // 987 ms past the second: the timestamp must be cut to 1700000000, not rounded to 1700000001.
    // The environment holds only a pointer, so the clock is declared first and outlives the
    // client.
    FixedClock clock(QDateTime::fromMSecsSinceEpoch(1700000000987, QTimeZone::utc()));
    ServiceClientEnvironment environment;
    environment.clock = &clock;
    const FlickrClient client(environment);
    const FlickrParameters first = client.oauthParameters("key", std::nullopt);
    const FlickrParameters second = client.oauthParameters("key", QString("token"));
    EXPECT_EQ(first.size(), 5u);
    EXPECT_FALSE(first.contains("oauth_token"));
    EXPECT_EQ(second.at("oauth_token"), "token");
    EXPECT_EQ(first.at("oauth_timestamp"), "1700000000");
    EXPECT_EQ(first.at("oauth_version"), "1.0");
    EXPECT_EQ(first.at("oauth_signature_method"), "HMAC-SHA1");
    EXPECT_EQ(first.at("oauth_consumer_key"), "key");
    EXPECT_EQ(first.at("oauth_nonce").size(), 32);
    EXPECT_FALSE(first.at("oauth_nonce").contains('-'));
    // The clock stands still, so the timestamps are equal and the nonce has to differ by itself.
    EXPECT_NE(first.at("oauth_nonce"), second.at("oauth_nonce"));
}

TEST(FlickrClient, FormValues)
{
    // Only the first = splits a pair, so s=t survives as a value. Pairs with an empty name, an
    // empty value or no = are dropped, as =x, username= and flag are. A plus sign is not read as a
    // space, the invalid escape %zz is kept as it stands, and of two entries named first the
    // earlier wins.
    const FlickrParameters values = FlickrClient::formValues(
        "oauth_token=a%40b&oauth_token_secret=s=t&username=&=x&flag&&plus=a+b&bad=%zz&first=1&first=2");
    const FlickrParameters expected{
        {"oauth_token", "a@b"}, {"oauth_token_secret", "s=t"}, {"plus", "a+b"}, {"bad", "%zz"}, {"first", "1"}};
    EXPECT_EQ(values, expected);
}

TEST(FlickrClient, XmlValue)
{
    // The text between the tags comes back untrimmed, and an element without its closing tag gives
    // no value at all.
    EXPECT_EQ(FlickrClient::xmlValue("photoid", "<rsp><photoid> 123 </photoid></rsp>"), " 123 ");
    EXPECT_EQ(FlickrClient::xmlValue("photoid", "<rsp><photoid>123</rsp>"), std::nullopt);
    // The closing tag is looked for after the opening one, so the stray one in front does not
    // count.
    EXPECT_EQ(FlickrClient::xmlValue("photoid", "</photoid><photoid>1</photoid>"), "1");
}

} // namespace
} // namespace kelvarro
