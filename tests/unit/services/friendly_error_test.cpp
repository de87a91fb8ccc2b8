/*
 * Checks that friendlyError turns server error texts into French messages through ordered rules,
 * where the first match decides. Each table row pairs an input with the exact text expected, and
 * one loop runs them all. Rows that fit two rules pin the order: "Insufficient credits: resource
 * not found" must read as a credits problem, not as a missing resource. Texts that match no rule,
 * such as the empty one or raw JSON, must come back as they were.
 */
#include "friendly_error.h"

#include <gtest/gtest.h>

using velmora::friendlyError;

TEST(FriendlyError, MapsServerTextsFirstRuleWins)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        // 1: credits, with the amount when "need" is followed by blanks and digits
        {"Insufficient credits: need 450", "Crédits insuffisants (450 nécessaires)"},
        {"INSUFFICIENT CREDITS (Need \t 1200 more)", "Crédits insuffisants (1200 nécessaires)"},
        {"insufficient credits, need more", "Crédits insuffisants"},
        {"insufficient credits", "Crédits insuffisants"},
        {"Insufficient credits: resource not found", "Crédits insuffisants"},
        // 2: not found comes before route (rule 9)
        {"route not found", "Ressource introuvable"},
        {"Planet NOT FOUND", "Ressource introuvable"},
        // 3
        {"Unauthorized", "Non authentifié — reconnecte-toi"},
        {"user not authenticated", "Non authentifié — reconnecte-toi"},
        // 4
        {"Forbidden", "Action non autorisée"},
        {"That is not allowed here", "Action non autorisée"},
        // 5
        {"Company already exists", "Existe déjà"},
        // 6, also inside a longer text that would match later rules
        {"Invalid payload", "Données invalides"},
        {"invalid route: no slot", "Données invalides"},
        // 7
        {"tech mining_2 is required", "Technologie requise non débloquée"},
        {"Building requires TECH advanced_mining", "Technologie requise non débloquée"},
        {"Technology required", "Technologie requise non débloquée"},
        // 8
        {"Slot is full", "Aucun emplacement disponible"},
        {"No free slot left", "Aucun emplacement disponible"},
        // 9: "no" inside "cannot" followed later by "route"
        {"No route between these", "Route introuvable"},
        {"Cannot create route", "Route introuvable"},
        {"route does not exist", "Route introuvable"},
        // "A … B" stays on one line
        {"tech\nrequired", "tech\nrequired"},
        {"no\nslot", "no\nslot"},
        // 10: unchanged
        {"Something odd happened", "Something odd happened"},
        {"", ""},
        {R"({"detail":"x"})", R"({"detail":"x"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are decoded as UTF-8 because the expected texts hold accented letters and a
        // dash. EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the
        // trace above names the input that failed.
        EXPECT_EQ(friendlyError(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
}
