// The string table's texts, exactly as the unit's users have always seen them.
#include "resources/strings.h"

#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace telvora {
namespace {

// Sorted by number; String() searches it by halving.
constexpr std::array kTable = std::to_array<StringEntry>({
    {3, "přenos "},
    {5, "data načtena "},
    {6, "chyba čtení dat"},
    {7, "data uložena"},
    {8, "chyba uložení dat"},
    {9, "nesprávné heslo"},
    {10, "vyhledávání portu"},
    {12, "aktivní"},
    {16, "port nalezen !"},
    {17, "port nenalezen ! "},
    {29, "chyba načtení nastavení"},
    {30, "uložení nastavení"},
    {31, "nastavení uloženo"},
    {32, "nastavení načteno"},
    {34, "chybně napsané nové heslo "},
    {35, "hlášení"},
    {36, "nenačteno"},
    {37, "port"},
    {38, "heslo "},
    {39, "nové heslo"},
    {40, "potvrzení "},
    {41, "ulož heslo"},
    {42, "načti nastavení"},
    {43, "ulož nastavení"},
    {48, "neautorizuj čísla "},
    {49, "Nazev uzivatele "},
    {50, "verze firmware "},
    {51, "IMEI číslo gsm modulu"},
    {52, "síla signálu [0 - 33]"},
    {53, "? firmware ?"},
    {54, "? IMEI ?"},
    {55, "? signál ?"},
    {56, "nastavení času"},
    {57, "načti čas"},
    {58, "ulož čas"},
    {59, "zjištění výše kreditu"},
    {60, "načti kredit"},
    {61, "vstup1 "},
    {62, "vstup2"},
    {63, "vstup1 navrat"},
    {64, "vstup2 navrat"},
    {65, "návratová sms"},
    {66, "napeti"},
    {67, "teplota1"},
    {68, "teplota2"},
    {69, "vystup1"},
    {70, "vystup2"},
    {72, "systémová sms"},
    {73, "systémové volby "},
    {74, "vždy zapnuto"},
    {75, "sms po zap/vyp"},
    {76, "sms po restartu"},
    {77, "zapnuto"},
    {78, "název uživatele (max. 63 znaků)"},
    {79, "povolit název\n živatele v sms\nzprávách"},
    {80, "digitální vstupy"},
    {81, "návrat"},
    {82, "název (max.  63 znaků"},
    {83, "min.délka imp.[0,1sec]"},
    {84, "sms po návratu"},
    {85, "povolit "},
    {86, "poplach"},
    {87, "tichý\npoplach"},
    {88, "mód spínání"},
    {89, "analogový vstup"},
    {90, "teploty"},
    {91, "hlídání výpadku\nstř. napětí"},
    {92, "min.[0.1°C]"},
    {93, "max.[0.1°C]"},
    {94, "? napětí ?"},
    {95, "? teploty ?"},
    {100, "pip"},
    {102, "zadej číslo"},
    {103, "vymaž"},
    {104, "seznam telefonních čísel [max.64]"},
    {107, "délka zvonění"},
    {108, "počet prozvonění"},
    {109, "prozvonit"},
    {110, "načti čísla"},
    {111, "ulož čísla"},
    {112, "přímé řízení výstupů"},
    {113, "hystereze [0.1V]"},
    {114, "zp.přích. [sec]"},
    {115, "jednoduché prozvonění"},
    {116, "zpoždění při odchodu [sec]"},
    {117, "min.[0.1V] "},
    {118, "max.[0.1V] "},
    {119, "hystereze [0.1°C] "},
    {120, "výstupy"},
    {121, "doba sepnutí[sec]"},
    {122, "popl."},
    {123, "rušení"},
    {124, "zv."},
    {125, "inverze"},
    {126, "analog in "},
    {127, "impuls"},
    {128, "načti data"},
    {129, "ulož data"},
    {130, "teplota 1 "},
    {131, "teplota 2 "},
    {132, "zapnuto"},
    {134, "spínací"},
    {135, "rozpínací "},
    {136, "změna"},
    {137, "zapnutí"},
    {138, "vypnutí"},
    {139, "zap/vyp"},
    {199, "socket ukončen"},
    {200, "internetová adresa obslužného serveru"},
    {201, "ID uživatele"},
    {202, "relay.telvora.cz"},
    {203, "Telvora"},
    {204, "nuluj_log"},
    {205, "připojuji na internet"},
    {206, "Inicializace WinSock"},
    {207, "Socket vytvořen"},
    {208, "Hostname nalezen"},
    {209, "Hostname nenalezen"},
    {212, "chyba spojení se serverem"},
    {213, "Připojeno k serveru"},
    {214, "odeslana data"},
    {215, "konec přenosu"},
    {300, "spojení s jednotkou ztraceno (port zmizel)"},
    {301, "přerušeno"},
    {302, "zrušit"},
    {303, "úsek {1} z {2}"},
    {304, "Základní konfiguraci nelze uložit, tyto hodnoty nejsou platné:\n"},
    {305, "Číslo {1} v seznamu nelze uložit:\n"},
    {306, "Nastavení nebylo uloženo do souboru {1}.\n"},
    {330, "adresa serveru"},
    {331, "{1} obsahuje nepovolený znak (pozice {2}, kód 0x{3})"},
    {332, "adresa serveru je delší než {1} znaků (má {2}), nic nebylo odesláno"},
    {333, "část přenosu je delší než {1} bajtů"},
    {334, "odpověď nenese platný rámec jednotky ({1})"},
    {335, "nepovolený znak"},
    {336, "nesouhlasí délka"},
    {337, "nenulová výplň"},
    {338, "chybný součet hlavičky"},
    {339, "chybí konec hlavičky"},
    {340, "chybný součet dat"},
    {341, "chybí konec dat"},
    {400, "není obyčejný soubor (roura, zařízení nebo socket)"},
    {450, "chybí úvodní bajt rámce"},
    {600, "soubor nebo zařízení neexistuje"},
    {601, "chybí oprávnění"},
    {602, "používá ho jiný program"},
    {603, "na disku není volné místo"},
    {604, "úložiště je jen pro čtení"},
    {605, "není obyčejný soubor"},
    {606, "zařízení bylo odpojeno"},
    {607, "je to složka"},
    {608, "část cesty není složka"},
    {609, "název je příliš dlouhý"},
    {610, "chyba čtení nebo zápisu na zařízení"},
    {611, "soubor už existuje"},
    {612, "systémová chyba č. {1}"},
    {615, "soubor {1} má {2} bajtů; soubor nastavení má přesně {3} bajtů"},
    {616, "nelze otevřít soubor {1}: {2}"},
    {617, "chyba čtení souboru {1}: {2}"},
    {619, "soubor {1} se během čtení změnil"},
    {620, "nastavení má {1} bajtů místo {2}"},
    {621, "nelze vytvořit soubor ve složce {1}: {2}"},
    {622, "chyba zápisu {1}: {2}"},
    {623, "nelze nahradit soubor {1}: {2}"},
    {624, "nelze vytvořit složku {1}: {2}"},
    {625, "{1} není složka"},
    {626, "použití: telvora [--com N=ZAŘÍZENÍ]... [--demo]"},
    {627, "neznámý argument {1}"},
    {628, "--com chce N=ZAŘÍZENÍ s N od 1 do 256, ne {1}"},
    {629, "žádné zařízení"},
    {630, "použití: telvora-cli [VOLBY] PŘÍKAZ [ARGUMENT]"},
    {631, "volby:"},
    {632, "příkazy:"},
    {633,
     "Dotaz firmware jde přes server, je-li zadán a žádný port nelze použít (jednotka "
     "nenalezena nebo --port nejde otevřít); --port none vynechá hledání a pošle přes "
     "server každý příkaz kromě find. Záznam serveru jde na chybový výstup. ID uživatele "
     "je prázdné a port serveru 80, nejsou-li zadány. Návratové kódy: 0 hotovo, 2 chybné "
     "použití nebo soubor, 3 bez odpovědi nebo bez portu, 4 nesprávné heslo."},
    {634, "ZAŘÍZENÍ|none"},
    {635, "port jednotky; none: vše přes server"},
    {636, "N=ZAŘÍZENÍ"},
    {637, "zařízení pro port comN"},
    {638, "HESLO"},
    {639, "heslo jednotky (výchozí 5807)"},
    {640, "spustí simulovanou jednotku jako další port"},
    {641, "SERVER"},
    {642, "internetová adresa obslužného serveru"},
    {643, "ID"},
    {644, "ID uživatele na serveru"},
    {645, "PORT"},
    {646, "port serveru, 1 až 65535 (výchozí 80)"},
    {647, "vypíše tuto nápovědu"},
    {648, "SLOŽKA"},
    {649, "složka, ve které se hledají sériová zařízení (výchozí /dev)"},
    {650, "SOUBOR"},
    {651, "KÓD"},
    {652, "NOVÉ_HESLO"},
    {653, "vypíše porty s adaptéry a zda je lze otevřít"},
    {654, "najde port, na kterém odpovídá jednotka"},
    {655, "načte nastavení z jednotky do souboru"},
    {656, "uloží nastavení ze souboru do jednotky"},
    {657, "vypíše soubor nastavení jako JSON"},
    {658, "verze firmware"},
    {659, "IMEI číslo gsm modulu"},
    {660, "síla signálu [0 - 33]"},
    {661, "čas jednotky"},
    {662, "nastaví čas jednotky podle počítače"},
    {663, "napětí analogového vstupu"},
    {664, "teplota 1 a teplota 2"},
    {665, "zjistí výši kreditu kódem operátora"},
    {666, "změní heslo jednotky (právě 4 znaky)"},
    {667, "{1} chce {2}"},
    {668, "neznámá volba {1}"},
    {669, "chybí příkaz"},
    {670, "neznámý příkaz {1}"},
    {671, "{1}: nesprávné argumenty, má být: {1} {2}"},
    {672, "--relay-port chce číslo od 1 do 65535, ne {1}"},
    {673, "--port none potřebuje --relay-server"},
    {674, "find potřebuje sériový port"},
    {675, "simulovanou jednotku nelze spustit: {1}"},
    {676, "port {1} nelze otevřít: {2}"},
    {677, "lze otevřít"},
    {678, "nelze otevřít: {1}"},
    {679, "sériové číslo {1}"},
    {680, "zařízení neexistuje"},
    {681, "není to použitelný sériový port"},
    {682, "Co zkontrolovat:"},
    {683,
     "- Nenalezen žádný sériový adaptér: zkontrolujte kabel a USB adaptér (zasunutý, jiná "
     "USB zásuvka)."},
    {684,
     "- Adaptér je připojen ({1}), ale chybí oprávnění ho otevřít: zařízení patří skupině "
     "{2}. Přidejte se do ní příkazem „sudo usermod -aG {2} $USER“ a znovu se přihlaste."},
    {685, "- Port používá jiný program ({1}): ukončete ho a zkuste to znovu."},
    {686, "  U zařízení ttyACM to bývá ModemManager: „sudo systemctl stop ModemManager“."},
    {687,
     "- Adaptér je připojen a dostupný ({1}), ale žádná jednotka neodpověděla: zkontrolujte "
     "napájení jednotky, kabel k jednotce a heslo."},
    {688, "- Zařízení neexistuje ({1}): zkontrolujte kabel, adaptér a název portu."},
    {689, "- Port nelze použít jako sériový ({1}): zvolte jiný port."},
    {690,
     "- Adaptér je připojen ({1}), ale chybí oprávnění ho otevřít: požádejte správce "
     "počítače o přístup k zařízení a znovu se přihlaste."},
    {700, "data neuložena: opravte označené hodnoty"},
    {701, "nastavení neuloženo"},
    {800, "blok"},
    {801, "čas"},
    {802, "signál"},
    {803, "firmware"},
    {804, "kredit"},
    {805, "IMEI"},
    {806, "heslo"},
    {807, "napětí"},
    {808, "teploty"},
    {810, "hotovo"},
    {811, "odmítnuto"},
    {812, "jiný typ"},
    {813, "není odpověď"},
    {814, "chybný součet"},
    {815, "chybí konec řádku"},
    {816, "příliš dlouhé"},
    {817, "šum"},
    {818, "linka utichla uprostřed rámce"},
    {819, "hlášení"},
    {820, "vypršel čas"},
    {821, "přerušeno"},
    {822, "port ztracen"},
    {823, "server"},
    {824, "příkaz"},
    {825, "adr 0x%04X délka %u typ %c heslo ****"},
    {1000, "záloha uložena: {1}"},
    {1001, "Zálohu nastavení jednotky nelze načíst ({1}), zápis nezačal."},
    {1002, "Zálohu nastavení jednotky nelze uložit, zápis nezačal.\n{1}"},
    {1003, "základní konfigurace"},
    {1004, "telefonní čísla"},
    {1005, "internet"},
    {1006, "blok na adrese {1}"},
    {1007, "{1}, bajt {2}"},
    {1008, "Ověření zápisu: zapsaný blok nelze přečíst zpět ({1})."},
    {1009,
     "Ověření zápisu: jednotka drží něco jiného, než bylo zapsáno; {1}: zapsáno {2}, přečteno "
     "{3}."},
    {1010, "servis"},
    {1011, "komunikace s jednotkou (posledních 2000 řádků)"},
    {1012, "uložit záznam"},
    {1013, "vymazat"},
    {1014, "ověřovat zápis (přečíst zpět a porovnat)"},
    {1015, "zálohy"},
    {1016, "protokol"},
    {1017, "uložení záznamu komunikace"},
    {1018, "Záznam nelze uložit do {1}."},
    {1019, "záznam uložen"},
    {1020, "zálohy nastavení jednotky"},
    {1021, "v jednotce: {1}"},
    {1022, "zaškrtnuto"},
    {1023, "nezaškrtnuto"},
    {1030, "write bez zálohy jednotky"},
    {1031, "write přečte každý zapsaný blok zpět a porovná ho"},
    {1032, "diff vypíše rozdíly jako JSON"},
    {1033, "report zapíše protokol do tohoto souboru"},
    {1034, "složka nastavení (zálohy jsou v její podsložce zalohy)"},
    {1035, "vypíše záznam komunikace na chybový výstup"},
    {1036, "SLOŽKA"},
    {1037, "vypíše zálohy od nejnovější: datum, IMEI, název uživatele"},
    {1038, "vypíše rozdíly dvou nastavení (soubor nebo slovo unit)"},
    {1039, "A B"},
    {1040, "zapíše předávací protokol nastavení jako HTML"},
    {1041, "číslo {1}: {2}"},
    {1042, "předávací protokol nastavení jednotky Telvora"},
    {1043, "datum"},
    {1044, "firmware"},
});

constexpr bool IsSortedById() {
  for (std::size_t i = 1; i < kTable.size(); ++i) {
    if (kTable[i - 1].id >= kTable[i].id) {
      return false;
    }
  }
  return true;
}
static_assert(IsSortedById(), "the string table must stay sorted by number");

const StringEntry* Find(int id) {
  const auto* it = std::lower_bound(kTable.begin(), kTable.end(), id,
                                    [](const StringEntry& e, int key) { return e.id < key; });
  return it != kTable.end() && it->id == id ? it : nullptr;
}

}  // namespace

std::string_view String(int id) {
  const StringEntry* e = Find(id);
  return e != nullptr ? e->text : std::string_view{};
}

std::u16string_view StringU16(int id) {
  // Built once, in table order, so that views into it stay valid for the whole run.
  static const std::vector<std::u16string> utf16 = [] {
    std::vector<std::u16string> v;
    v.reserve(kTable.size());
    for (const StringEntry& e : kTable) {
      v.push_back(Utf8ToUtf16(e.text));
    }
    return v;
  }();
  const StringEntry* e = Find(id);
  if (e == nullptr) {
    return {};
  }
  return utf16[static_cast<std::size_t>(e - kTable.data())];
}

std::span<const StringEntry> StringTable() {
  return kTable;
}

std::string StringWith(int id, std::initializer_list<std::string_view> values) {
  std::string text(String(id));
  int n = 1;
  for (const std::string_view value : values) {
    const std::string mark = "{" + std::to_string(n++) + "}";
    // A value may be named twice, as a group in a sentence and again in the command to type.
    for (auto at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

}  // namespace telvora
