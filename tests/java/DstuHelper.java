// The independent side of the DSTU 4145 tests, on Bouncy Castle: makes keys, signs and verifies
// raw signatures (GOST 34.311 with the standard's default table, little-endian signature form).
//
//   make-key INDEX DIR [agreement]
//                              named domain INDEX (0..9): DIR/key.pk8 (PKCS#8), DIR/public.der (SubjectPublicKeyInfo),
//                              DIR/cert.der (self-signed, digital signature and non-repudiation; key agreement with
//                              "agreement"), and the key with its certificate in DIR/key.p12 (PKCS#12) and DIR/key.jks
//                              (JKS), password "korvel"
//   sign DIR DATA SIGNATURE    signs the file DATA with DIR/key.pk8; SIGNATURE gets the DER OCTET STRING
//   verify DIR DATA SIGNATURE  exit 0 when SIGNATURE (DER OCTET STRING) verifies with DIR/public.der
//   gost KIND HEX...           prints in hex what Bouncy Castle computes with GOST 34.311 and GOST 28147-89 under the
//                              standard's default table: hmac KEY DATA | pbkdf2 PASSWORD SALT ITERATIONS LENGTH |
//                              pkcs12-mac-key PASSWORD(text) SALT ITERATIONS | cfb KEY IV DATA
//   make-ca DIR                an authority on named domain 6: DIR/ca-key.pk8 and DIR/ca.der (self-signed, CA)
//   issue INDEX CADIR DIR      as make-key, the certificate issued by the authority of CADIR, which also goes into the
//                              containers' chain
//   ocsp-respond CADIR INDEX QUERY REPLY
//                              answers the OCSP request in QUERY as the authority of CADIR, signing with DSTU 4145 and
//                              echoing the nonce: certificate serials (hex) in the INDEX file's lines "SERIAL good" or
//                              "SERIAL revoked", any other unknown; with a line "ids gost" only IDs with the
//                              authority's GOST 34.311 name and key hashes are known
//   verify-ocsp CADIR REPLY    exit 0 when the OCSP reply's BasicOCSPResponse verifies with the authority's key
//   verify-cms CERT CMS [DATA] exit 0 when the SignedData in CMS (content inside, or DATA) has one signer whose
//                              GOST 34.311 message digest, signing certificate and DSTU 4145 signature check

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.Security;
import java.security.Signature;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;

import java.math.BigInteger;
import java.util.Arrays;
import java.util.Date;

import org.bouncycastle.asn1.ASN1Encodable;
import org.bouncycastle.asn1.ASN1Encoding;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ASN1OctetString;
import org.bouncycastle.asn1.ASN1Primitive;
import org.bouncycastle.asn1.ASN1Sequence;
import org.bouncycastle.asn1.ASN1Set;
import org.bouncycastle.asn1.cms.Attribute;
import org.bouncycastle.asn1.cms.AttributeTable;
import org.bouncycastle.asn1.cms.ContentInfo;
import org.bouncycastle.asn1.cms.SignedData;
import org.bouncycastle.asn1.cms.SignerInfo;
import org.bouncycastle.asn1.ess.ESSCertIDv2;
import org.bouncycastle.asn1.ess.SigningCertificateV2;
import org.bouncycastle.asn1.pkcs.PKCSObjectIdentifiers;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.UAObjectIdentifiers;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.Certificate;
import org.bouncycastle.asn1.x509.Extension;
import org.bouncycastle.asn1.x509.KeyUsage;
import org.bouncycastle.cert.X509v3CertificateBuilder;
import org.bouncycastle.cert.jcajce.JcaX509v3CertificateBuilder;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.jce.spec.ECNamedCurveGenParameterSpec;

public final class DstuHelper {
    private static final String SIGNATURE = "GOST3411WITHDSTU4145LE";

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        switch (args.length > 0 ? args[0] : "") {
        case "make-key":
            makeKey(Integer.parseInt(args[1]), Paths.get(args[2]), args.length > 3 && args[3].equals("agreement"), null);
            break;
        case "make-ca":
            makeCa(Paths.get(args[1]));
            break;
        case "issue":
            makeKey(Integer.parseInt(args[1]), Paths.get(args[3]), false, Paths.get(args[2]));
            break;
        case "ocsp-respond":
            ocspRespond(Paths.get(args[1]), Paths.get(args[2]), Paths.get(args[3]), Paths.get(args[4]));
            break;
        case "verify-ocsp":
            System.exit(verifyOcsp(Paths.get(args[1]), Paths.get(args[2])));
            break;
        case "gost":
            System.out.println(gost(args));
            break;
        case "sign":
            sign(Paths.get(args[1]), Paths.get(args[2]), Paths.get(args[3]));
            break;
        case "verify":
            System.exit(verify(Paths.get(args[1]), Paths.get(args[2]), Paths.get(args[3])) ? 0 : 1);
            break;
        case "verify-cms":
            System.exit(verifyCms(Paths.get(args[1]), Paths.get(args[2]), args.length > 3 ? Paths.get(args[3]) : null));
            break;
        default:
            System.err.println("usage: DstuHelper make-key INDEX DIR | sign DIR DATA SIG | verify DIR DATA SIG");
            System.exit(2);
        }
    }

    private static KeyPair newPair(int index) throws Exception {
        KeyPairGenerator generator = KeyPairGenerator.getInstance("DSTU4145", "BC");
        generator.initialize(new ECNamedCurveGenParameterSpec(UAObjectIdentifiers.dstu4145le.getId() + ".2." + index));
        return generator.generateKeyPair();
    }

    private static PrivateKey privateKey(Path file) throws Exception {
        return KeyFactory.getInstance("DSTU4145", "BC").generatePrivate(new PKCS8EncodedKeySpec(Files.readAllBytes(file)));
    }

    private static void makeCa(Path dir) throws Exception {
        KeyPair pair = newPair(6);
        X500Name name = new X500Name("C=UA, O=Korvel Test, CN=DSTU Authority");
        Files.write(dir.resolve("ca-key.pk8"), pair.getPrivate().getEncoded());
        Files.write(dir.resolve("ca.der"), certificate(name, pair.getPublic(), name, pair.getPrivate(),
            new KeyUsage(KeyUsage.keyCertSign | KeyUsage.cRLSign | KeyUsage.digitalSignature), true));
    }

    // With caDir, the certificate is the authority's; otherwise self-signed.
    private static void makeKey(int index, Path dir, boolean agreement, Path caDir) throws Exception {
        KeyPair pair = newPair(index);
        Files.write(dir.resolve("key.pk8"), pair.getPrivate().getEncoded());
        Files.write(dir.resolve("public.der"), pair.getPublic().getEncoded());
        X500Name name = new X500Name(agreement ? "C=UA, O=Korvel Test, CN=DSTU Key Agreement" : "C=UA, O=Korvel Test, CN=DSTU Signer");
        KeyUsage usage = new KeyUsage(agreement ? KeyUsage.keyAgreement : KeyUsage.digitalSignature | KeyUsage.nonRepudiation);
        java.security.cert.CertificateFactory factory = java.security.cert.CertificateFactory.getInstance("X.509", "BC");
        byte[] certificate;
        java.security.cert.Certificate[] chain;
        if (caDir == null) {
            certificate = certificate(name, pair.getPublic(), name, pair.getPrivate(), usage, false);
            chain = new java.security.cert.Certificate[] {factory.generateCertificate(new java.io.ByteArrayInputStream(certificate))};
        } else {
            byte[] ca = Files.readAllBytes(caDir.resolve("ca.der"));
            certificate = certificate(name, pair.getPublic(), Certificate.getInstance(ca).getSubject(),
                privateKey(caDir.resolve("ca-key.pk8")), usage, false);
            chain = new java.security.cert.Certificate[] {factory.generateCertificate(new java.io.ByteArrayInputStream(certificate)),
                factory.generateCertificate(new java.io.ByteArrayInputStream(ca))};
        }
        Files.write(dir.resolve("cert.der"), certificate);
        char[] password = "korvel".toCharArray();
        for (String[] store : new String[][] {{"PKCS12", "BC", "key.p12"}, {"JKS", "SUN", "key.jks"}}) {
            java.security.KeyStore keyStore = java.security.KeyStore.getInstance(store[0], store[1]);
            keyStore.load(null, null);
            keyStore.setKeyEntry("dstu", pair.getPrivate(), password, chain);
            try (java.io.OutputStream out = Files.newOutputStream(dir.resolve(store[2]))) {
                keyStore.store(out, password);
            }
        }
    }

    // BC's builders have no DSTU content signer: the signature is made by hand.
    private static ContentSigner dstuSigner(PrivateKey key) throws Exception {
        Signature signature = Signature.getInstance(SIGNATURE, "BC");
        signature.initSign(key);
        java.io.ByteArrayOutputStream buffer = new java.io.ByteArrayOutputStream();
        return new ContentSigner() {
            public AlgorithmIdentifier getAlgorithmIdentifier() { return new AlgorithmIdentifier(UAObjectIdentifiers.dstu4145le); }
            public java.io.OutputStream getOutputStream() { return buffer; }
            public byte[] getSignature() {
                try {
                    signature.update(buffer.toByteArray());
                    return signature.sign();
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            }
        };
    }

    private static long serialCounter = System.nanoTime();

    private static byte[] certificate(X500Name subject, PublicKey subjectKey, X500Name issuer, PrivateKey issuerKey,
                                      KeyUsage usage, boolean ca) throws Exception {
        long now = System.currentTimeMillis();
        X509v3CertificateBuilder builder = new JcaX509v3CertificateBuilder(issuer, BigInteger.valueOf(serialCounter++),
            new Date(now - 86400000L), new Date(now + 30 * 86400000L), subject, subjectKey);
        builder.addExtension(Extension.keyUsage, true, usage);
        if (ca)
            builder.addExtension(Extension.basicConstraints, true, new org.bouncycastle.asn1.x509.BasicConstraints(true));
        return builder.build(dstuSigner(issuerKey)).getEncoded();
    }

    private static void ocspRespond(Path caDir, Path index, Path query, Path reply) throws Exception {
        java.util.Map<BigInteger, String> statuses = new java.util.HashMap<>();
        boolean gostIdsOnly = false;
        if (Files.exists(index))
            for (String line : Files.readAllLines(index)) {
                String[] fields = line.trim().split("\\s+");
                if (fields.length == 2 && fields[0].equals("ids"))
                    gostIdsOnly = fields[1].equals("gost");
                else if (fields.length == 2)
                    statuses.put(new BigInteger(fields[0], 16), fields[1]);
            }
        org.bouncycastle.cert.X509CertificateHolder ca = new org.bouncycastle.cert.X509CertificateHolder(Files.readAllBytes(caDir.resolve("ca.der")));
        byte[] nameHash = gost34311(ca.getSubject().getEncoded(ASN1Encoding.DER));
        byte[] keyHash = gost34311(ca.getSubjectPublicKeyInfo().getPublicKeyData().getBytes());
        org.bouncycastle.cert.ocsp.OCSPReq request = new org.bouncycastle.cert.ocsp.OCSPReq(Files.readAllBytes(query));
        org.bouncycastle.cert.ocsp.BasicOCSPRespBuilder builder =
            new org.bouncycastle.cert.ocsp.BasicOCSPRespBuilder(new org.bouncycastle.cert.ocsp.RespID(ca.getSubject()));
        Date now = new Date();
        for (org.bouncycastle.cert.ocsp.Req one : request.getRequestList()) {
            org.bouncycastle.cert.ocsp.CertificateID id = one.getCertID();
            boolean known = !gostIdsOnly || (id.getHashAlgOID().getId().equals("1.2.804.2.1.1.1.1.2.1")
                && Arrays.equals(id.getIssuerNameHash(), nameHash) && Arrays.equals(id.getIssuerKeyHash(), keyHash));
            String status = known ? statuses.get(id.getSerialNumber()) : null;
            org.bouncycastle.cert.ocsp.CertificateStatus answer =
                "good".equals(status) ? org.bouncycastle.cert.ocsp.CertificateStatus.GOOD
                : "revoked".equals(status) ? new org.bouncycastle.cert.ocsp.RevokedStatus(new Date(now.getTime() - 86400000L), 0)
                : new org.bouncycastle.cert.ocsp.UnknownStatus();
            builder.addResponse(id, answer, now, (Date) null);
        }
        Extension nonce = request.getExtension(org.bouncycastle.asn1.ocsp.OCSPObjectIdentifiers.id_pkix_ocsp_nonce);
        if (nonce != null)
            builder.setResponseExtensions(new org.bouncycastle.asn1.x509.Extensions(nonce));
        org.bouncycastle.cert.ocsp.BasicOCSPResp basic =
            builder.build(dstuSigner(privateKey(caDir.resolve("ca-key.pk8"))), new org.bouncycastle.cert.X509CertificateHolder[] {ca}, now);
        Files.write(reply, new org.bouncycastle.cert.ocsp.OCSPRespBuilder().build(org.bouncycastle.cert.ocsp.OCSPRespBuilder.SUCCESSFUL, basic).getEncoded());
    }

    private static int verifyOcsp(Path caDir, Path reply) throws Exception {
        org.bouncycastle.cert.ocsp.OCSPResp response = new org.bouncycastle.cert.ocsp.OCSPResp(Files.readAllBytes(reply));
        if (response.getStatus() != org.bouncycastle.cert.ocsp.OCSPResp.SUCCESSFUL)
            return fail("not successful");
        org.bouncycastle.cert.ocsp.BasicOCSPResp basic = (org.bouncycastle.cert.ocsp.BasicOCSPResp) response.getResponseObject();
        if (!UAObjectIdentifiers.dstu4145le.equals(basic.getSignatureAlgOID()))
            return fail("signature algorithm " + basic.getSignatureAlgOID());
        Certificate ca = Certificate.getInstance(Files.readAllBytes(caDir.resolve("ca.der")));
        PublicKey key = KeyFactory.getInstance("DSTU4145", "BC").generatePublic(new X509EncodedKeySpec(ca.getSubjectPublicKeyInfo().getEncoded()));
        Signature signature = Signature.getInstance(SIGNATURE, "BC");
        signature.initVerify(key);
        signature.update(basic.getTBSResponseData());
        if (!signature.verify(basic.getSignature()))
            return fail("signature");
        return 0;
    }

    private static byte[] defaultTable() {
        byte[] packed = DSTU4145Params.getDefaultDKE();
        byte[] table = new byte[128];
        for (int i = 0; i < packed.length; i++) {
            table[2 * i] = (byte) ((packed[i] >> 4) & 0x0F);
            table[2 * i + 1] = (byte) (packed[i] & 0x0F);
        }
        return table;
    }

    private static String gost(String[] args) throws Exception {
        java.util.HexFormat hex = java.util.HexFormat.of();
        byte[] table = defaultTable();
        switch (args[1]) {
        case "hmac": {
            org.bouncycastle.crypto.macs.HMac mac = new org.bouncycastle.crypto.macs.HMac(new GOST3411Digest(table));
            mac.init(new org.bouncycastle.crypto.params.KeyParameter(hex.parseHex(args[2])));
            byte[] data = hex.parseHex(args[3]);
            mac.update(data, 0, data.length);
            byte[] out = new byte[mac.getMacSize()];
            mac.doFinal(out, 0);
            return hex.formatHex(out);
        }
        case "pbkdf2": {
            org.bouncycastle.crypto.generators.PKCS5S2ParametersGenerator generator =
                new org.bouncycastle.crypto.generators.PKCS5S2ParametersGenerator(new GOST3411Digest(table));
            generator.init(hex.parseHex(args[2]), hex.parseHex(args[3]), Integer.parseInt(args[4]));
            return hex.formatHex(((org.bouncycastle.crypto.params.KeyParameter)
                generator.generateDerivedParameters(8 * Integer.parseInt(args[5]))).getKey());
        }
        case "pkcs12-mac-key": {
            org.bouncycastle.crypto.generators.PKCS12ParametersGenerator generator =
                new org.bouncycastle.crypto.generators.PKCS12ParametersGenerator(new GOST3411Digest(table));
            generator.init(org.bouncycastle.crypto.PBEParametersGenerator.PKCS12PasswordToBytes(args[2].toCharArray()),
                hex.parseHex(args[3]), Integer.parseInt(args[4]));
            return hex.formatHex(((org.bouncycastle.crypto.params.KeyParameter)
                generator.generateDerivedMacParameters(256)).getKey());
        }
        case "cfb": {
            org.bouncycastle.crypto.modes.CFBBlockCipher cipher =
                new org.bouncycastle.crypto.modes.CFBBlockCipher(new org.bouncycastle.crypto.engines.GOST28147Engine(), 64);
            cipher.init(true, new org.bouncycastle.crypto.params.ParametersWithIV(
                new org.bouncycastle.crypto.params.ParametersWithSBox(
                    new org.bouncycastle.crypto.params.KeyParameter(hex.parseHex(args[2])), table),
                hex.parseHex(args[3])));
            byte[] data = hex.parseHex(args[4]);
            byte[] out = new byte[data.length];
            cipher.processBytes(data, 0, data.length, out, 0);
            return hex.formatHex(out);
        }
        default:
            throw new IllegalArgumentException(args[1]);
        }
    }

    private static byte[] gost34311(byte[] data) {
        GOST3411Digest digest = new GOST3411Digest(defaultTable());
        digest.update(data, 0, data.length);
        byte[] out = new byte[32];
        digest.doFinal(out, 0);
        return out;
    }

    private static int fail(String reason) {
        System.err.println(reason);
        return 1;
    }

    private static int verifyCms(Path certFile, Path cmsFile, Path dataFile) throws Exception {
        ASN1ObjectIdentifier gost34311 = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.2.1");
        byte[] certBytes = Files.readAllBytes(certFile);
        ContentInfo info = ContentInfo.getInstance(ASN1Primitive.fromByteArray(Files.readAllBytes(cmsFile)));
        if (!PKCSObjectIdentifiers.signedData.equals(info.getContentType()))
            return fail("not a SignedData");
        SignedData signedData = SignedData.getInstance(info.getContent());
        if (signedData.getSignerInfos().size() != 1)
            return fail("not one signer");
        SignerInfo signer = SignerInfo.getInstance(signedData.getSignerInfos().getObjectAt(0));
        if (!gost34311.equals(signer.getDigestAlgorithm().getAlgorithm()))
            return fail("digest algorithm " + signer.getDigestAlgorithm().getAlgorithm());
        if (!UAObjectIdentifiers.dstu4145le.equals(signer.getDigestEncryptionAlgorithm().getAlgorithm()))
            return fail("signature algorithm " + signer.getDigestEncryptionAlgorithm().getAlgorithm());
        ASN1Encodable content = signedData.getEncapContentInfo().getContent();
        byte[] data = content != null ? ASN1OctetString.getInstance(content).getOctets()
                                      : Files.readAllBytes(dataFile);
        AttributeTable attributes = new AttributeTable(signer.getAuthenticatedAttributes());
        Attribute digest = attributes.get(PKCSObjectIdentifiers.pkcs_9_at_messageDigest);
        if (digest == null || !Arrays.equals(ASN1OctetString.getInstance(digest.getAttrValues().getObjectAt(0)).getOctets(), gost34311(data)))
            return fail("message digest");
        Attribute signing = attributes.get(PKCSObjectIdentifiers.id_aa_signingCertificateV2);
        if (signing == null)
            return fail("no signing certificate");
        ESSCertIDv2 id = SigningCertificateV2.getInstance(signing.getAttrValues().getObjectAt(0)).getCerts()[0];
        if (!gost34311.equals(id.getHashAlgorithm().getAlgorithm()) || !Arrays.equals(id.getCertHash(), gost34311(certBytes)))
            return fail("signing certificate hash");
        if (signedData.getCertificates() != null && signedData.getCertificates().size() > 0
            && !Arrays.equals(signedData.getCertificates().getObjectAt(0).toASN1Primitive().getEncoded(ASN1Encoding.DER), certBytes))
            return fail("certificate carried differs");
        Certificate certificate = Certificate.getInstance(certBytes);
        PublicKey key = KeyFactory.getInstance("DSTU4145", "BC")
                            .generatePublic(new X509EncodedKeySpec(certificate.getSubjectPublicKeyInfo().getEncoded()));
        Signature signature = Signature.getInstance(SIGNATURE, "BC");
        signature.initVerify(key);
        signature.update(signer.getAuthenticatedAttributes().getEncoded(ASN1Encoding.DER));
        if (!signature.verify(signer.getEncryptedDigest().getOctets()))
            return fail("signature");
        return 0;
    }

    private static void sign(Path dir, Path data, Path out) throws Exception {
        PrivateKey key = KeyFactory.getInstance("DSTU4145", "BC")
                             .generatePrivate(new PKCS8EncodedKeySpec(Files.readAllBytes(dir.resolve("key.pk8"))));
        Signature signature = Signature.getInstance(SIGNATURE, "BC");
        signature.initSign(key);
        signature.update(Files.readAllBytes(data));
        Files.write(out, signature.sign());
    }

    private static boolean verify(Path dir, Path data, Path in) throws Exception {
        PublicKey key = KeyFactory.getInstance("DSTU4145", "BC")
                            .generatePublic(new X509EncodedKeySpec(Files.readAllBytes(dir.resolve("public.der"))));
        Signature signature = Signature.getInstance(SIGNATURE, "BC");
        signature.initVerify(key);
        signature.update(Files.readAllBytes(data));
        return signature.verify(Files.readAllBytes(in));
    }
}
