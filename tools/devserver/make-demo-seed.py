#!/usr/bin/env python3
"""Writes the demo seed of tessel-devserver: the demo accounts and their friends, a company of a
few hundred members in nested departments, a school, a family, and a second company of a few
hundred members that admits by code and can be left. The output is the same for the
same arguments (a fixed random seed), so the committed demo.json can be regenerated.

    tools/devserver/make-demo-seed.py [--members 320] [--departments 40] [--second-members 280]
                                      [--second-departments 24] [--out demo.json]
"""
import argparse
import json
import random

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏辉建国志文斌宇浩凯健俊帆帅旭宁亮琳雪梅晨欣怡佳琪子轩浩然思远嘉豪雨桐梓涵一诺"
UNITS = ["研发中心", "市场中心", "销售中心", "运营中心", "财务部", "人力资源部", "行政部", "法务部",
         "质量部", "采购部", "客服中心", "数据中心"]
TEAMS = ["平台组", "客户端组", "服务端组", "测试组", "架构组", "设计组", "华东区", "华南区", "华北区",
         "西南区", "渠道组", "大客户组", "产品组", "算法组", "运维组", "安全组"]
LOGISTICS_UNITS = ["华东分拨中心", "华南分拨中心", "干线运输部", "仓储部", "客户服务部"]
LOGISTICS_TEAMS = ["夜班组", "白班组", "分拣组", "装卸组", "调度组", "车队", "冷链组", "质检组"]
DUTIES = ["工程师", "高级工程师", "经理", "主管", "专员", "助理", "总监", "顾问"]

ACCOUNTS = [
    {"phone": "13900000001", "password": "demo1234", "profileId": "100001", "nickName": "张伟",
     "sex": 1, "areaNumber": 1},
    {"phone": "13900000002", "password": "demo1234", "profileId": "100002", "nickName": "李娜",
     "sex": 2, "areaNumber": 1},
    {"phone": "13900000003", "password": "demo1234", "profileId": "100003", "nickName": "王芳",
     "sex": 2, "areaNumber": 1},
    {"phone": "13900000009", "password": "demo1234", "profileId": "100009", "nickName": "自动回复",
     "sex": 1, "areaNumber": 1, "echoReply": True},
]
# Groups of the demo accounts: a discussion, a department group and a custom group with approval.
GROUPS = [
    {"jid": "g100@conference.q", "type": 0, "subject": "午饭讨论组", "owner": "13900000001",
     "members": ["13900000002", "13900000003"]},
    {"jid": "g101@conference.q", "type": 1, "subject": "研发部", "owner": "13900000002",
     "admins": ["13900000003"], "members": ["13900000001", "13900000009"]},
    {"jid": "g102@conference.q", "type": 2, "subject": "读书会", "owner": "13900000003",
     "members": ["13900000001"], "needAudit": True},
]

FRIENDS = [["13900000001", "13900000002"], ["13900000001", "13900000003"],
           ["13900000002", "13900000003"], ["13900000001", "13900000009"],
           ["13900000002", "13900000009"], ["13900000003", "13900000009"]]


def company(rng, org_id, name, members, departments, first_profile, units=UNITS, teams=TEAMS):
    root = org_id + "0000"
    depts = [{"deptId": root, "parentId": "0", "name": name}]
    parents = [root]
    # Breadth first: units below the root, teams below units, then sub-teams, so the tree is
    # several levels deep.
    level = 0
    while len(depts) < departments:
        next_parents = []
        for parent in parents:
            width = 4 if level == 0 else rng.randint(2, 4)
            for k in range(width):
                if len(depts) >= departments:
                    break
                dept_id = "%s%04d" % (org_id, len(depts))
                # Names stay unique among siblings: a number follows once the lists run out.
                if level == 0:
                    label = units[k % len(units)]
                else:
                    label = teams[rng.randrange(len(teams))] + ("%d" % len(depts) if level > 1 else "")
                depts.append({"deptId": dept_id, "parentId": parent, "name": label, "weight": k})
                next_parents.append(dept_id)
        parents = next_parents or parents
        level += 1
    people = []
    leaves = [d["deptId"] for d in depts[1:]] or [root]
    for i in range(members):
        person = rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(rng.randint(1, 2)))
        people.append({"profileId": str(first_profile + i), "name": person,
                       "sex": rng.randint(0, 1), "deptId": rng.choice(leaves),
                       "duty": rng.choice(DUTIES)})
    # Kind 0: a company, as the member cards read it.
    return {"orgId": org_id, "name": name, "abbr": name[:4], "type": 0, "agreeType": 0,
            "departments": depts, "members": people}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--members", type=int, default=320)
    parser.add_argument("--departments", type=int, default=40)
    parser.add_argument("--second-members", type=int, default=280)
    parser.add_argument("--second-departments", type=int, default=24)
    parser.add_argument("--out", default="demo.json")
    args = parser.parse_args()
    rng = random.Random(2026)
    big = company(rng, "9001", "星海智能科技有限公司", args.members, args.departments, 500001)
    leaves = [d["deptId"] for d in big["departments"][1:]]
    # The demo accounts' company cards hold an office phone of the account's own number.
    for account, duty in zip(ACCOUNTS, ["总经理", "工程师", "测试", "机器人"]):
        big["members"].insert(0, {"phone": account["phone"], "deptId": rng.choice(leaves), "duty": duty,
                                  "telOffice": account["phone"]})
    school = {"orgId": "9002", "name": "星海实验小学", "type": 6, "agreeType": 1, "joinCode": "135790",
              "departments": [{"deptId": "90020000", "parentId": "0", "name": "星海实验小学"},
                              {"deptId": "90020001", "parentId": "90020000", "name": "一年级一班"},
                              {"deptId": "90020002", "parentId": "90020000", "name": "二年级三班"}],
              "members": [{"phone": "13900000001", "deptId": "90020001", "identity": "家长",
                           "remark": "张小宝家长", "childrenName": "张小宝"},
                          {"profileId": "590001", "name": "刘老师", "deptId": "90020001",
                           "identity": "老师"},
                          {"profileId": "590002", "name": "陈老师", "deptId": "90020002",
                           "identity": "老师"}]}
    # Kind 2: a family; its card shows the relationship to the child, the name and the phone.
    family = {"orgId": "9003", "name": "张家", "type": 2,
              "departments": [{"deptId": "90030000", "parentId": "0", "name": "张家"}],
              "members": [{"phone": "13900000001", "deptId": "90030000", "remark": "张爸爸",
                           "childrenName": "张小宝", "relationship": "父亲",
                           "telOffice": "13900000001"},
                          {"phone": "13900000003", "deptId": "90030000", "remark": "王妈妈",
                           "childrenName": "张小宝", "relationship": "母亲",
                           "telOffice": "13900000003"}]}
    # A second company that admits by code and can be left: 张伟 and 李娜 belong to it, 王芳 can
    # join it with its code. Their cards hold a landline, which the own-profile editor refuses as a
    # mobile number, and an address under a reserved domain short enough for its e-mail check.
    logistics = company(rng, "9004", "云帆物流有限公司", args.second_members, args.second_departments,
                        600001, units=LOGISTICS_UNITS, teams=LOGISTICS_TEAMS)
    logistics.update({"type": 0, "agreeType": 1, "joinCode": "246810", "auth": 0})
    second_leaves = [d["deptId"] for d in logistics["departments"][1:]]
    for account, duty in zip(ACCOUNTS[:2], ["区域经理", "调度员"]):
        logistics["members"].insert(0, {"phone": account["phone"], "deptId": rng.choice(second_leaves),
                                         "duty": duty, "telOffice": "0571-8800%04d" % int(account["profileId"][-2:]),
                                         "email": "%s@yunfan.test" % account["profileId"]})
    seed = {"accounts": ACCOUNTS, "friends": FRIENDS,
            "organisations": [big, school, family, logistics],
            "groups": GROUPS}
    with open(args.out, "w", encoding="utf-8") as out:
        json.dump(seed, out, ensure_ascii=False, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
