// The independent side of the DSTU 4145 tests, on Bouncy Castle: makes keys, signs and verifies
// raw signatures (GOST 34.311 with the standard's default table, little-endian signature form).
//
//   make-key INDEX DIR         named domain INDEX (0..9): DIR/key.pk8 (PKCS#8), DIR/public.der (SubjectPublicKeyInfo)
//   sign DIR DATA SIGNATURE    signs the file DATA with DIR/key.pk8; SIGNATURE gets the DER OCTET STRING
//   verify DIR DATA SIGNATURE  exit 0 when SIGNATURE (DER OCTET STRING) verifies with DIR/public.der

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

import org.bouncycastle.asn1.ua.UAObjectIdentifiers;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.jce.spec.ECNamedCurveGenParameterSpec;

public final class DstuHelper {
    private static final String SIGNATURE = "GOST3411WITHDSTU4145LE";

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        switch (args.length > 0 ? args[0] : "") {
        case "make-key":
            makeKey(Integer.parseInt(args[1]), Paths.get(args[2]));
            break;
        case "sign":
            sign(Paths.get(args[1]), Paths.get(args[2]), Paths.get(args[3]));
            break;
        case "verify":
            System.exit(verify(Paths.get(args[1]), Paths.get(args[2]), Paths.get(args[3])) ? 0 : 1);
            break;
        default:
            System.err.println("usage: DstuHelper make-key INDEX DIR | sign DIR DATA SIG | verify DIR DATA SIG");
            System.exit(2);
        }
    }

    private static void makeKey(int index, Path dir) throws Exception {
        KeyPairGenerator generator = KeyPairGenerator.getInstance("DSTU4145", "BC");
        generator.initialize(new ECNamedCurveGenParameterSpec(UAObjectIdentifiers.dstu4145le.getId() + ".2." + index));
        KeyPair pair = generator.generateKeyPair();
        Files.write(dir.resolve("key.pk8"), pair.getPrivate().getEncoded());
        Files.write(dir.resolve("public.der"), pair.getPublic().getEncoded());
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
