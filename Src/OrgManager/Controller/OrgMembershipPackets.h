#pragma once

#include "OrgManager/Controller/OrgMembershipRequests.h"

#include <QtCore/QString>
#include <memory>

class XMLElement;

// The two organisation-membership stanzas this client builds itself, and how their answers read.
namespace OrgMembershipPackets {

// "add-member-join" / "add-member-key": the join code for one organisation.
QString joinByCode(const QString& from, const QString& to, const QString& requestId,
                   const QString& profileId, const QString& orgId, const QString& code);
// "remove-member-join" / "remove-member-no-v": leaves by the membership's id.
QString quit(const QString& from, const QString& to, const QString& requestId,
             const QString& profileId, const QString& memberId);

// `answer` is the answering stanza, none when nothing came back.
OrgMembershipRequests::JoinOutcome readJoinAnswer(const std::shared_ptr<XMLElement>& answer,
                                                  bool ok);
OrgMembershipRequests::QuitOutcome readQuitAnswer(const std::shared_ptr<XMLElement>& answer,
                                                  bool ok);

} // namespace OrgMembershipPackets
